#pragma once
// What the emulated cameras see.
//
// "spots": a static textured background with a little noise and a few bright
// and dark Gaussian spots moving smoothly. Spot positions and the noise are
// pure functions of (seed, block id), so tests can ask where the spots are.
// "ramp": every byte is predictable: pixel (x, y) of block b is
// (x + y + b) mod 256 (16-bit formats carry that value shifted to the top of
// their bit depth).
#include <cstdint>
#include <vector>

#include "camera-emulator/config.h"

namespace camemu {

struct SceneParams {
  uint32_t width = 640;  // sensor size
  uint32_t height = 480;
  uint64_t seed = 1;
  uint32_t spots = 5;
  uint32_t noise = 3;
};

// One spot in sensor coordinates: the centre of its Gaussian (pixel x has
// weight exp(-(x - cx)^2 / (2 sigma^2))) and its signed peak in grey levels.
struct Spot {
  double x = 0;
  double y = 0;
  double sigma = 0;
  int amplitude = 0;  // > 0 bright, < 0 dark
};

// Positions of the scene's spots in the frame with this block id.
std::vector<Spot> spots_at(const SceneParams& scene, uint64_t block_id);

// The "ramp" value of image pixel (x, y) in the frame with this block id.
inline uint8_t ramp_value(uint32_t x, uint32_t y, uint64_t block_id) { return static_cast<uint8_t>(x + y + block_id); }

// Where a frame lies on the sensor and how its pixels are stored.
struct FrameGeometry {
  uint32_t width = 0;  // image size after binning
  uint32_t height = 0;
  uint32_t offset_x = 0;  // in binned pixels
  uint32_t offset_y = 0;
  uint32_t bin_h = 1;
  uint32_t bin_v = 1;
  uint32_t bits = 8;  // 8, 12 or 16; more than 8 is stored as 2 bytes, little endian

  uint32_t bytes_per_pixel() const { return bits > 8 ? 2 : 1; }
  size_t payload_size() const { return size_t(width) * height * bytes_per_pixel(); }
};

// Renders frames into caller buffers. The background and the noise table
// are computed once; a frame costs one pass over its pixels plus the spots.
class SceneRenderer {
 public:
  SceneRenderer(SceneKind kind, const SceneParams& params);

  // Writes the frame with this block id into dst (payload_size() bytes).
  // brightness scales the spots scene (exposure and gain); 1 leaves it alone.
  void render(const FrameGeometry& g, uint64_t block_id, double brightness, uint8_t* dst);

 private:
  void render_spots8(const FrameGeometry& g, uint64_t block_id, double brightness, uint8_t* dst);
  void draw_spot(const FrameGeometry& g, const Spot& s, uint8_t* dst);
  const uint8_t* background_for(double brightness);

  SceneKind kind_;
  SceneParams p_;
  std::vector<uint8_t> background_;  // sensor size
  std::vector<uint8_t> noise_;       // 65536 + width bytes of small signed offsets
  std::vector<uint8_t> frame8_;      // 8-bit frame for the 16-bit formats
  std::vector<float> gx_, gy_;       // spot profiles
  std::vector<uint8_t> scaled_;      // background at scaled_brightness_
  double scaled_brightness_ = 1;
};

}  // namespace camemu
