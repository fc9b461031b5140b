/*
 * Renders synthetic 8-bit test frames. When the requested bit depth is above 8, it widens them to
 * two-byte samples. A ramp scene is computed row by row from ramp_value. A spots scene starts from
 * a background built once in the constructor, which background_for scales by brightness through a
 * cached lookup table. Per-row noise comes from a precomputed table, and Gaussian spots from
 * spots_at are added on top. Spot positions depend only on the parameters and the block id, so the
 * same block always gives the same picture. Scratch vectors are kept as members and resized and
 * overwritten on each call.
 */
#include "camera-emulator/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace camemu {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Used as a bit mask in render_spots8, so it must stay a power of two; the noise table is this
// long plus one row.
constexpr size_t kNoiseSpan = 65536;

// Advances the state by a fixed step and scrambles it with xor-shifts and multiplies; the same
// starting state yields the same sequence, which keeps frames reproducible from the seed.
uint64_t splitmix(uint64_t& s) {
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1).
double unit(uint64_t& s) { return double(splitmix(s) >> 11) * 0x1.0p-53; }
// Combines two keys into one pseudo-random value; render_spots8 uses it for a per-frame key and
// then a per-row noise offset.
uint64_t mix(uint64_t a, uint64_t b) {
  uint64_t s = a ^ (b * 0xD1B54A32D192ED03ull);
  return splitmix(s);
}

// 16-bit formats carry the 8-bit value at the top of their bit depth.
void widen(const uint8_t* __restrict src, size_t n, uint32_t bits, uint8_t* __restrict dst) {
  // With bits 12 the shift is 4, so 255 becomes 4080 and 1 becomes 16. Output is little-endian,
  // two bytes per pixel, so dst must hold 2 * n bytes.
  const unsigned shift = bits - 8;
  for (size_t i = 0; i < n; ++i) {
    uint16_t v = static_cast<uint16_t>(src[i] << shift);
    dst[2 * i] = static_cast<uint8_t>(v);
    dst[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace

// The generator restarts from the seed on each call, so spot i always gets the same centre, swing,
// periods, phases, width and strength, and only block_id moves it along two sines. Reordering the
// draws would change every spot.
std::vector<Spot> spots_at(const SceneParams& p, uint64_t block_id) {
  std::vector<Spot> out;
  out.reserve(p.spots);
  uint64_t s = p.seed ^ 0x5EED5A1E5EED5A1Eull;
  const double w = p.width, h = p.height, t = double(block_id);
  for (uint32_t i = 0; i < p.spots; ++i) {
    // Centres lie in the middle 40 % of the sensor. For width 640, cx falls from 192 to 448 and
    // the swing ax from 32 to 128 pixels.
    double cx = w * (0.3 + 0.4 * unit(s)), cy = h * (0.3 + 0.4 * unit(s));
    double ax = w * (0.05 + 0.15 * unit(s)), ay = h * (0.05 + 0.15 * unit(s));
    // One full swing takes 300 to 900 blocks.
    double period_x = 300 + 600 * unit(s), period_y = 300 + 600 * unit(s);
    double phase_x = kTwoPi * unit(s), phase_y = kTwoPi * unit(s);
    double sigma = 2.5 + 2.5 * unit(s);
    int amplitude = 90 + int(splitmix(s) % 41);
    // Odd-numbered spots are subtracted, so the scene holds both bright and dark spots of strength
    // 90 to 130.
    if (i % 2 == 1) amplitude = -amplitude;
    out.push_back(Spot{cx + ax * std::sin(kTwoPi * t / period_x + phase_x),
                       cy + ay * std::sin(kTwoPi * t / period_y + phase_y), sigma, amplitude});
  }
  return out;
}

SceneRenderer::SceneRenderer(SceneKind kind, const SceneParams& params) : kind_(kind), p_(params) {
  // Only the spots scene needs a background and a noise table; a ramp renderer leaves both empty.
  if (kind_ != SceneKind::Spots) return;
  const uint32_t w = p_.width, h = p_.height;
  // Smooth value noise on a coarse grid plus a sine texture, kept between
  // 16 + noise and 200 so noise never wraps and spots stay visible.
  constexpr uint32_t kCell = 32;
  // The two extra cells let the interpolation read gx0 + 1 and the next grid row at the last
  // pixel. For width 640, gw is 22 and the largest gx0 is 19.
  const uint32_t gw = w / kCell + 2, gh = h / kCell + 2;
  // The same state feeds the grid and then the noise table, so the table depends on the sensor
  // size as well as the seed.
  uint64_t s = p_.seed * 0x9E3779B97F4A7C15ull + 17;
  std::vector<float> grid(size_t(gw) * gh);
  for (float& g : grid) g = float(unit(s) * 2 - 1);
  std::vector<float> sx(w), sy(h);
  for (uint32_t x = 0; x < w; ++x) sx[x] = float(std::sin(kTwoPi * x / 83.0));
  for (uint32_t y = 0; y < h; ++y) sy[y] = float(std::sin(kTwoPi * y / 67.0));
  background_.resize(size_t(w) * h);
  const float lo = float(16 + p_.noise), hi = 200.f;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t gy0 = y / kCell;
    const float fy = float(y % kCell) / kCell;
    const float* g0 = &grid[size_t(gy0) * gw];
    const float* g1 = g0 + gw;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t gx0 = x / kCell;
      const float fx = float(x % kCell) / kCell;
      float top = g0[gx0] + (g0[gx0 + 1] - g0[gx0]) * fx;
      float bottom = g1[gx0] + (g1[gx0 + 1] - g1[gx0]) * fx;
      // The mean is 110, the sine texture adds up to ±35 and the noise up to ±40, so values stay
      // within 35 to 185 before clamping.
      float v = 110.f + 35.f * sx[x] * sy[y] + 40.f * (top + (bottom - top) * fy);
      background_[size_t(y) * w + x] = uint8_t(std::lround(std::clamp(v, lo, hi)));
    }
  }
  // The extra width lets a row start anywhere below kNoiseSpan and still read a full row.
  noise_.resize(kNoiseSpan + w);
  const uint64_t span = 2 * uint64_t(p_.noise) + 1;
  // Entries run -noise..noise stored as bytes, so byte addition later acts as signed addition.
  // With noise 3 the span is 7; with noise 0 every entry is 0.
  for (uint8_t& n : noise_) n = uint8_t(int(splitmix(s) % span) - int(p_.noise));
}

// Writes one byte per pixel at 8 bits and two above that. When widening is needed, it renders into
// frame8_ first. Brightness affects only the spots scene.
void SceneRenderer::render(const FrameGeometry& g, uint64_t block_id, double brightness, uint8_t* dst) {
  const size_t pixels = size_t(g.width) * g.height;
  if (kind_ == SceneKind::Ramp) {
    uint8_t* out8 = dst;
    if (g.bits > 8) {
      frame8_.resize(pixels);
      out8 = frame8_.data();
    }
    // Each row is a run of 0..255 starting at the row's first value.
    uint8_t pattern[512];
    // The table holds 512 entries so that a 256-byte copy from any base up to 255 stays inside it.
    // Pixel x thus gets (base + x) mod 256.
    for (int i = 0; i < 512; ++i) pattern[i] = uint8_t(i);
    for (uint32_t y = 0; y < g.height; ++y) {
      uint8_t* row = out8 + size_t(y) * g.width;
      const uint8_t base = ramp_value(0, y, block_id);
      for (uint32_t x = 0; x < g.width; x += 256) std::memcpy(row + x, pattern + base, std::min(256u, g.width - x));
    }
    if (g.bits > 8) widen(out8, pixels, g.bits, dst);
    return;
  }
  if (g.bits > 8) {
    frame8_.resize(pixels);
    render_spots8(g, block_id, brightness, frame8_.data());
    widen(frame8_.data(), pixels, g.bits, dst);
  } else {
    render_spots8(g, block_id, brightness, dst);
  }
}

// Exposure and gain scale the background; the scaled copy is kept until the
// brightness changes, so a steady setting costs nothing per frame.
const uint8_t* SceneRenderer::background_for(double brightness) {
  if (brightness == 1) return background_.data();
  // The table is rebuilt only when brightness differs from the last scaled value or nothing has
  // been scaled yet.
  if (brightness != scaled_brightness_ || scaled_.empty()) {
    const long lo = long(p_.noise), hi = 255 - long(p_.noise);  // noise must not wrap
    uint8_t lut[256];
    // Clamping to [noise, 255 - noise] keeps background plus noise inside a byte. With noise 3 and
    // brightness 2, 200 maps to 252.
    for (int i = 0; i < 256; ++i) lut[i] = uint8_t(std::clamp(std::lround(i * brightness), lo, hi));
    scaled_.resize(background_.size());
    for (size_t i = 0; i < background_.size(); ++i) scaled_[i] = lut[background_[i]];
    scaled_brightness_ = brightness;
  }
  return scaled_.data();
}

void SceneRenderer::render_spots8(const FrameGeometry& g, uint64_t block_id, double brightness, uint8_t* dst) {
  // Locals: the byte stores below could alias any member as far as the
  // compiler knows, which would stop it from vectorising.
  const uint64_t frame_key = mix(p_.seed, block_id);
  const size_t w = g.width, h = g.height, ox = g.offset_x, bin_h = g.bin_h;
  // Binning subsamples: each output row skips bin_v sensor rows and each pixel takes every
  // bin_h-th one. Offsets count binned pixels, so OffsetX 10 with bin_h 2 starts at sensor column
  // 20.
  const size_t src_stride = size_t(g.bin_v) * p_.width;
  const uint8_t* const bg = background_for(brightness) + size_t(g.offset_y) * src_stride;
  const uint8_t* const noise = noise_.data();
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* __restrict src = bg + y * src_stride;
    // Each row reads its own noise window, picked from the frame key and the row. Rows and frames
    // therefore differ, yet repeat for the same seed and block.
    const uint8_t* __restrict nz = noise + (mix(frame_key, y) & (kNoiseSpan - 1));
    uint8_t* __restrict d = dst + y * w;
    if (bin_h == 1) {
      src += ox;
      for (size_t x = 0; x < w; ++x) d[x] = uint8_t(src[x] + nz[x]);
    } else {
      for (size_t x = 0; x < w; ++x) d[x] = uint8_t(src[(ox + x) * bin_h] + nz[x]);
    }
  }
  // Spots are added after the noise and clamped, so they saturate rather than wrap.
  for (const Spot& s : spots_at(p_, block_id)) draw_spot(g, s, dst);
}

void SceneRenderer::draw_spot(const FrameGeometry& g, const Spot& s, uint8_t* dst) {
  // Spots are given in unbinned sensor pixels; this scales them by binning and shifts them by the
  // offsets.
  const double cx = s.x / g.bin_h - g.offset_x, cy = s.y / g.bin_v - g.offset_y;
  const double sx = s.sigma / g.bin_h, sy = s.sigma / g.bin_v;
  const long x0 = std::max(0L, long(std::floor(cx - 3 * sx))),
             x1 = std::min(long(g.width) - 1, long(std::ceil(cx + 3 * sx)));
  const long y0 = std::max(0L, long(std::floor(cy - 3 * sy))),
             y1 = std::min(long(g.height) - 1, long(std::ceil(cy + 3 * sy)));
  // The spot lies wholly outside the region.
  if (x0 > x1 || y0 > y1) return;
  gx_.resize(size_t(x1 - x0 + 1));
  gy_.resize(size_t(y1 - y0 + 1));
  // The Gaussian is separable: gx_ holds the amplitude-scaled column weights, gy_ the row weights,
  // and each pixel adds their product. With amplitude 100, one sigma off in x on the centre row
  // adds round(100 * exp(-0.5)) = 61.
  for (long x = x0; x <= x1; ++x) gx_[x - x0] = float(s.amplitude * std::exp(-(x - cx) * (x - cx) / (2 * sx * sx)));
  for (long y = y0; y <= y1; ++y) gy_[y - y0] = float(std::exp(-(y - cy) * (y - cy) / (2 * sy * sy)));
  for (long y = y0; y <= y1; ++y) {
    uint8_t* row = dst + size_t(y) * g.width;
    const float wy = gy_[y - y0];
    for (long x = x0; x <= x1; ++x) {
      long v = long(row[x]) + std::lround(gx_[x - x0] * wy);
      row[x] = uint8_t(std::clamp(v, 0L, 255L));
    }
  }
}

}  // namespace camemu
