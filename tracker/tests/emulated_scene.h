#pragma once
// The emulated camera's spots scene (5 spots, noise 3) at one size,
// rendered frame by frame into one buffer, and the same scene without its
// spots (the same background and noise), from which a background is learnt
// as an operator takes it before objects come in.
#include <cstdint>
#include <vector>

#include "camera-emulator/scene.h"
#include "fastimage/image.h"

namespace tracker::testing {

class EmulatedScene {
 public:
  EmulatedScene(uint32_t width, uint32_t height, uint64_t seed)
      : params_{width, height, seed, 5, 3},
        geometry_{width, height},
        buffer_(geometry_.payload_size()),
        spots_(camemu::SceneKind::Spots, params_),
        empty_(camemu::SceneKind::Spots, without_spots(params_)) {}

  const camemu::SceneParams& params() const { return params_; }
  // The frame last rendered.
  fastimage::ImageView<uint8_t> frame() const {
    return {buffer_.data(), buffer_.size(), int32_t(params_.width), int32_t(params_.width), int32_t(params_.height)};
  }
  fastimage::ImageView<uint8_t> render(uint64_t block) { return draw(spots_, block); }
  fastimage::ImageView<uint8_t> render_empty(uint64_t block) { return draw(empty_, block); }

 private:
  static camemu::SceneParams without_spots(camemu::SceneParams p) {
    p.spots = 0;
    return p;
  }
  fastimage::ImageView<uint8_t> draw(camemu::SceneRenderer& r, uint64_t block) {
    r.render(geometry_, block, 1.0, buffer_.data());
    return frame();
  }

  camemu::SceneParams params_;
  camemu::FrameGeometry geometry_;
  std::vector<uint8_t> buffer_;
  camemu::SceneRenderer spots_, empty_;
};

}  // namespace tracker::testing
