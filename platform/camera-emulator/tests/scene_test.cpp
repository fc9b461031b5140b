/*
 * Checks the emulator's synthetic scene against the functions it exposes. spots_at must give the
 * same spots for the same parameters and frame number, drift slowly between frames and change with
 * the seed. The Ramp renderer must match ramp_value in every byte at 8, 12 and 16 bits. The Spots
 * renderer must brighten or darken pixels where spots_at places each spot, also when binned or
 * cropped, and brightness must scale the output. Each render writes into a buffer sized by
 * FrameGeometry::payload_size().
 */
#include <gtest/gtest.h>

#include <cmath>

#include "camera-emulator/scene.h"

namespace camemu {
namespace {

TEST(Scene, SpotsArePureFunctionsOfSeedAndBlockAndMoveSmoothly) {
  SceneParams p{640, 480, 3, 6, 3};
  auto a = spots_at(p, 100), b = spots_at(p, 100), next = spots_at(p, 101);
  ASSERT_EQ(a.size(), 6u);
  int bright = 0, dark = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
    // From frame 100 to 101 each spot moves under 4 pixels, while the frame 400 check below needs
    // the first spot to have moved more than 5.
    EXPECT_LT(std::hypot(next[i].x - a[i].x, next[i].y - a[i].y), 4.0);
    // For a 640-wide frame the margin means 32 < x < 608.
    EXPECT_GT(a[i].x, 0.05 * 640);
    EXPECT_LT(a[i].x, 0.95 * 640);
    (a[i].amplitude > 0 ? bright : dark)++;
  }
  EXPECT_EQ(bright, 3);
  EXPECT_EQ(dark, 3);
  SceneParams other = p;
  other.seed = 4;
  EXPECT_NE(spots_at(other, 100)[0].x, a[0].x);
  // Over a few hundred frames a spot travels far.
  EXPECT_GT(std::hypot(spots_at(p, 400)[0].x - a[0].x, spots_at(p, 400)[0].y - a[0].y), 5.0);
}

TEST(Scene, RampFramesArePredictableInEveryByte) {
  SceneRenderer r(SceneKind::Ramp, SceneParams{640, 480, 1, 5, 3});
  for (uint32_t bits : {8u, 12u, 16u}) {
    FrameGeometry g{300, 200, 0, 0, 1, 1, bits};
    std::vector<uint8_t> buf(g.payload_size());
    r.render(g, 77, 1.0, buf.data());
    for (uint32_t y = 0; y < g.height; ++y)
      for (uint32_t x = 0; x < g.width; ++x) {
        const uint8_t v = ramp_value(x, y, 77);
        if (bits == 8) {
          ASSERT_EQ(buf[y * g.width + x], v) << x << "," << y;
        } else {
          // Samples above 8 bits take two bytes, low byte first, and hold the ramp value shifted
          // up to the depth: for example 200 at 12 bits is 200 << 4 = 3200.
          const uint16_t s = uint16_t(buf[2 * (y * g.width + x)] | buf[2 * (y * g.width + x) + 1] << 8);
          ASSERT_EQ(s, uint16_t(v << (bits - 8))) << x << "," << y;
        }
      }
  }
}

// Mean of the 3x3 block around a position.
double around(const std::vector<uint8_t>& img, uint32_t w, double x, double y) {
  long cx = std::lround(x), cy = std::lround(y);
  double sum = 0;
  for (long dy = -1; dy <= 1; ++dy)
    for (long dx = -1; dx <= 1; ++dx) sum += img[size_t(cy + dy) * w + size_t(cx + dx)];
  return sum / 9;
}

TEST(Scene, SpotsAppearWhereTheSceneSaysAlsoBinnedAndCropped) {
  SceneParams p{640, 480, 11, 4, 2};
  SceneRenderer r(SceneKind::Spots, p);
  for (FrameGeometry g : {FrameGeometry{640, 480, 0, 0, 1, 1, 8}, FrameGeometry{320, 240, 0, 0, 2, 2, 8}}) {
    std::vector<uint8_t> img(g.payload_size()), plain(g.payload_size());
    r.render(g, 500, 1.0, img.data());
    // Same parameters with the fourth field zeroed, giving the reference image, so the difference
    // isolates the spots.
    SceneRenderer none(SceneKind::Spots, SceneParams{640, 480, 11, 0, 2});
    none.render(g, 500, 1.0, plain.data());
    for (const Spot& s : spots_at(p, 500)) {
      // Spot coordinates are in full-frame pixels, so with 2x2 binning a spot at (300, 200) is
      // read at (150, 100) of the 320x240 image.
      const double x = s.x / g.bin_h, y = s.y / g.bin_v;
      // Bright spots must raise the 3x3 mean by more than 40 over the reference, and dark ones
      // must lower it by more than 40.
      const double diff = around(img, g.width, x, y) - around(plain, g.width, x, y);
      if (s.amplitude > 0)
        EXPECT_GT(diff, 40) << s.x << "," << s.y;
      else
        EXPECT_LT(diff, -40) << s.x << "," << s.y;
    }
  }
  // A crop shows the same pixels as the full frame.
  FrameGeometry full{640, 480, 0, 0, 1, 1, 8}, crop{100, 50, 200, 120, 1, 1, 8};
  std::vector<uint8_t> a(full.payload_size()), b(crop.payload_size());
  r.render(full, 9, 1.0, a.data());
  r.render(crop, 9, 1.0, b.data());
  // The crop offset (200, 120) maps crop pixel (x, y) to full-frame pixel (x + 200, y + 120).
  for (uint32_t y = 0; y < crop.height; ++y)
    for (uint32_t x = 0; x < crop.width; ++x) {
      // Noise is drawn per image row, so compare without it: both within noise of each other.
      ASSERT_NEAR(int(b[y * crop.width + x]), int(a[(y + 120) * 640 + x + 200]), 4);
    }
}

TEST(Scene, BrightnessScalesTheBackground) {
  // The fourth field is 0, as in the spot-free reference above, so only background is compared.
  SceneRenderer r(SceneKind::Spots, SceneParams{64, 48, 1, 0, 0});
  FrameGeometry g{64, 48, 0, 0, 1, 1, 8};
  std::vector<uint8_t> a(g.payload_size()), b(g.payload_size());
  r.render(g, 1, 1.0, a.data());
  r.render(g, 1, 0.5, b.data());
  // A brightness of 0.5 must halve every pixel, within one level for rounding.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], a[i] * 0.5, 1.0);
}

}  // namespace
}  // namespace camemu
