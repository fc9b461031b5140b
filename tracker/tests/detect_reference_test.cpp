// detect_points skips work that cannot change its result (a floor already
// raised, whole-image searches after a window was erased, threshold rows no
// difference can exceed) and computes the difference, the mask and the
// peak image in one sweep that stores nothing, and again only inside the
// windows and the rows searched again. This compares it with the plain
// step-by-step form on random scenes: the points, the threshold and peak
// images and the moments of the last window must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "detect_fixtures.h"
#include "fastimage/moments.h"
#include "fastimage/ops.h"
#include "tracker/detect_points.h"
#include "tracker/valid_region.h"

namespace tracker {
namespace {

using namespace fastimage;
using namespace testing;

// Every step over the whole image, every pass.
std::vector<DetectedPoint> plain_detect(BackgroundModel& m, ImageView<uint8_t> frame, const TrackingConfig& c,
                                        const OwnedImageU8* mask) {
  const FastImageSize size = m.roi.size();
  std::vector<DetectedPoint> out;
  switch (c.polarity) {
    case ContrastPolarity::DetectLight:
      EXPECT_TRUE(sub_u8(m.mean_u8, frame, m.diff, 0, size).ok());
      break;
    case ContrastPolarity::DetectDark:
      EXPECT_TRUE(sub_u8(frame, m.mean_u8, m.diff, 0, size).ok());
      break;
    case ContrastPolarity::DetectAbsDiff:
      EXPECT_TRUE(abs_diff_u8(frame, m.mean_u8, m.diff, size).ok());
      break;
  }
  if (mask) {
    EXPECT_TRUE(set_masked_u8(0, m.diff, *mask, size).ok());
  }
  if (c.use_cmp) {
    EXPECT_TRUE(threshold_val_u8_inplace(m.threshold, c.diff_threshold, c.diff_threshold, CompareOp::Less, size).ok());
  }
  for (int pass = 0; pass < c.max_num_points; ++pass) {
    MaxIndex peak{};
    uint8_t p = 0;
    if (c.use_cmp) {
      EXPECT_TRUE(sub_u8(m.threshold, m.diff, m.work, 0, size).ok());
      peak = *max_index_u8(m.work, size);
      p = m.diff.pixel(peak.x, peak.y);
      if (peak.value == 0) break;
    } else {
      peak = *max_index_u8(m.diff, size);
      p = peak.value;
      if (p < c.diff_threshold) break;
    }
    const int32_t fws = c.feature_window_size;
    const int32_t left = std::max(peak.x - fws, 0), right = std::min(peak.x + fws, size.width - 1);
    const int32_t top = std::max(peak.y - fws, 0), bottom = std::min(peak.y + fws, size.height - 1);
    auto win = *m.diff.view_mut().sub_view(left, top, right - left + 1, bottom - top + 1);
    const float product = float(p) * c.clear_fraction;
    const uint8_t t = std::max<uint8_t>(c.despeckle_threshold, uint8_t(product));
    EXPECT_TRUE(threshold_val_u8_inplace(win, t, 0, CompareOp::Less, win.size()).ok());
    EXPECT_TRUE(moments_u8(win, m.moment_state).ok());
    const double m00 = *m.moment_state.spatial_moment(0, 0, 0, {0, 0});
    if (m00 == 0) break;
    const double m10 = *m.moment_state.spatial_moment(1, 0, 0, {0, 0});
    const double m01 = *m.moment_state.spatial_moment(0, 1, 0, {0, 0});
    const double mu11 = *m.moment_state.central_moment(1, 1, 0);
    const double mu20 = *m.moment_state.central_moment(2, 0, 0);
    const double mu02 = *m.moment_state.central_moment(0, 2, 0);
    out.push_back({left + m10 / m00, top + m01 / m00, m00, orientation_from_moments(mu11, mu20, mu02), peak.x, peak.y,
                   m.mean.pixel(peak.x, peak.y), m.mean_sq.pixel(peak.x, peak.y), p, frame.pixel(peak.x, peak.y)});
    EXPECT_TRUE(set_u8(0, win, win.size()).ok());
  }
  return out;
}

// The readings of a moment state (none before its first computation).
std::vector<double> readings(const MomentState& state) {
  std::vector<double> out;
  for (auto [m, n] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}, {2u, 0u}, {0u, 2u}}) {
    auto spatial = state.spatial_moment(m, n, 0, {0, 0});
    if (spatial.ok()) out.push_back(*spatial);
    auto central = state.central_moment(m, n, 0);
    if (central.ok()) out.push_back(*central);
  }
  return out;
}

TEST(DetectReferenceTest, SameAsThePlainSteps) {
  std::mt19937 rng(12345);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 60; ++round) {
    const int32_t w = uniform(1, 90), h = uniform(1, 70);
    auto bg = filled(w, h, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) put(bg, x, y, uint8_t(uniform(20, 60)));
    TrackingConfig c;
    c.polarity = ContrastPolarity(uniform(0, 2));
    c.use_cmp = uniform(0, 1);
    c.diff_threshold = uint8_t(uniform(0, 12));
    c.max_num_points = uint16_t(uniform(0, 12));
    c.feature_window_size = uint16_t(uniform(0, 20));
    c.despeckle_threshold = uint8_t(uniform(0, 10));
    const bool use_mask = uniform(0, 2) > 0;
    const bool clear_mask = uniform(0, 1);
    auto mask = filled(w, h, 0);
    if (!clear_mask)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (uniform(0, 5) == 0) put(mask, x, y, 255);

    BackgroundModel fast = running_model(bg), plain = running_model(bg);
    // Some per-pixel thresholds, the same in both.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t t = uniform(0, 3) == 0 ? uint8_t(uniform(0, 40)) : 0;
        fast.threshold.row_mut(y)[size_t(x)] = plain.threshold.row_mut(y)[size_t(x)] = t;
      }
    // Three frames in a row, so the raised floor carries over between calls.
    for (int frame_no = 0; frame_no < 3; ++frame_no) {
      auto frame = filled(w, h, 0);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(frame, x, y, uint8_t(bg.pixel(x, y) + uniform(-4, 4)));
      for (int spot = uniform(0, 15); spot > 0; --spot) {
        const int32_t x = uniform(0, w - 1), y = uniform(0, h - 1);
        const uint8_t v = uint8_t(uniform(0, 1) ? uniform(0, 10) : uniform(100, 255));
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
              put(frame, x + dx, y + dy, dx || dy ? v / 2 : v);
      }
      const OwnedImageU8* m = use_mask ? &mask : nullptr;
      auto got = detect_points(fast, 0, frame.view(), c, m);
      ASSERT_TRUE(got.ok());
      const auto expected = plain_detect(plain, frame.view(), c, m);
      SCOPED_TRACE(::testing::Message() << "round " << round << " frame " << frame_no << " size " << w << "x" << h);
      EXPECT_EQ(*got, expected);
      EXPECT_EQ(pixels(fast.work), pixels(plain.work));
      EXPECT_EQ(readings(fast.moment_state), readings(plain.moment_state));
      EXPECT_EQ(pixels(fast.threshold), pixels(plain.threshold));
      c.diff_threshold = uint8_t(uniform(0, 12));
    }
  }
}

// Every polarity, with and without use_cmp, with no mask, an all-clear
// mask, a valid-region circle and a scattered mask, each on many scenes:
// sizes around the vector widths and the band height, frames with padded
// rows, several frames in a row with model updates, floor changes and
// frames that ask for no points between them.
enum class MaskKind { None, Clear, Circle, Scattered };

struct ReferenceCase {
  ContrastPolarity polarity;
  bool use_cmp;
  MaskKind mask;
};

std::string case_name(const ::testing::TestParamInfo<ReferenceCase>& info) {
  static const char* const kMasks[] = {"NoMask", "ClearMask", "Circle", "Scattered"};
  return std::string(kContrastPolarityNames[size_t(info.param.polarity)]) + (info.param.use_cmp ? "Cmp" : "NoCmp") +
         kMasks[size_t(info.param.mask)];
}

class DetectReferenceCaseTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(DetectReferenceCaseTest, SameAsThePlainSteps) {
  const ReferenceCase& rc = GetParam();
  std::mt19937 rng(1000 + 100 * unsigned(rc.polarity) + 10 * unsigned(rc.use_cmp) + unsigned(rc.mask));
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Widths about the 16- and 32-byte vectors and a few wider.
  const int32_t widths[] = {1, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257, 640};
  const int32_t heights[] = {1, 2, 15, 16, 17, 31, 33, 48, 70};
  for (int round = 0; round < 24; ++round) {
    const int32_t w = widths[size_t(round) % std::size(widths)], h = heights[size_t(uniform(0, 8))];
    const int32_t pad = uniform(0, 1) ? uniform(1, 9) : 0;  // frame row padding
    auto bg = filled(w, h, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) put(bg, x, y, uint8_t(uniform(20, 200)));
    TrackingConfig c;
    c.polarity = rc.polarity;
    c.use_cmp = rc.use_cmp;
    c.diff_threshold = uint8_t(uniform(0, 12));
    c.max_num_points = uint16_t(uniform(1, 12));
    c.feature_window_size = uint16_t(uniform(0, 20));
    c.despeckle_threshold = uint8_t(uniform(0, 10));

    OwnedImageU8 mask = filled(w, h, 0);
    if (rc.mask == MaskKind::Circle) {
      const CircleParams circle{uint16_t(uniform(0, w)), uint16_t(uniform(0, h)), uint16_t(uniform(0, w + h))};
      mask = std::move(compute_valid_region_mask(uint32_t(w), uint32_t(h), circle)).value();
    } else if (rc.mask == MaskKind::Scattered) {
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (uniform(0, 4) == 0) put(mask, x, y, uint8_t(uniform(1, 255)));
    }
    const OwnedImageU8* m = rc.mask == MaskKind::None ? nullptr : &mask;

    BackgroundModel fast = running_model(bg), plain = running_model(bg);
    // Per-pixel noise thresholds, the same in both, some of them high.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t t = uint8_t(uniform(0, 3) == 0 ? uniform(0, 60) : uniform(0, 6));
        fast.threshold.row_mut(y)[size_t(x)] = plain.threshold.row_mut(y)[size_t(x)] = t;
      }
    std::vector<DetectedPoint> got;
    for (int frame_no = 0; frame_no < 6; ++frame_no) {
      std::vector<uint8_t> pixels_(size_t(w + pad) * size_t(h), 0);
      const ImageView<uint8_t> frame(pixels_.data(), pixels_.size(), w + pad, w, h);
      auto at = [&](int32_t x, int32_t y) -> uint8_t& { return pixels_[size_t(y) * size_t(w + pad) + size_t(x)]; };
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) at(x, y) = uint8_t(std::clamp(bg.pixel(x, y) + uniform(-5, 5), 0, 255));
      for (int spot = uniform(0, 8); spot > 0; --spot) {
        const int32_t x = uniform(0, w - 1), y = uniform(0, h - 1);
        const int v = uniform(0, 1) ? uniform(20, 120) : -uniform(20, 120);
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
              at(x + dx, y + dy) = uint8_t(std::clamp(int(at(x + dx, y + dy)) + (dx || dy ? v / 2 : v), 0, 255));
      }
      // Equal peaks at the end of one row and twice in the next: row order,
      // then column order decides.
      if (h > 17 && w > 4 && uniform(0, 1)) {
        at(w - 1, 15) = at(0, 16) = at(w / 2, 16) = 255;
      }
      SCOPED_TRACE(::testing::Message() << "round " << round << " frame " << frame_no << " size " << w << "x" << h
                                        << " pad " << pad);
      ASSERT_TRUE(detect_points(fast, 0, frame, c, m, got).ok());
      const auto expected = plain_detect(plain, frame, c, m);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(pixels(fast.work), pixels(plain.work));
      EXPECT_EQ(readings(fast.moment_state), readings(plain.moment_state));
      EXPECT_EQ(pixels(fast.threshold), pixels(plain.threshold));

      // What changes between frames: the floor, the number of points (0
      // makes no peak image), a model update (a new threshold).
      c.diff_threshold = uint8_t(uniform(0, 12));
      c.max_num_points = uint16_t(uniform(0, 3) == 0 ? 0 : uniform(1, 12));
      if (uniform(0, 2) == 0) {
        ASSERT_TRUE(update_background_model(fast, frame, 2.0f, 150, 9).ok());
        ASSERT_TRUE(update_background_model(plain, frame, 2.0f, 150, 9).ok());
      }
    }
  }
}

std::vector<ReferenceCase> all_reference_cases() {
  std::vector<ReferenceCase> out;
  for (auto polarity : {ContrastPolarity::DetectLight, ContrastPolarity::DetectDark, ContrastPolarity::DetectAbsDiff})
    for (bool use_cmp : {true, false})
      for (auto mask : {MaskKind::None, MaskKind::Clear, MaskKind::Circle, MaskKind::Scattered})
        out.push_back({polarity, use_cmp, mask});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectReferenceCaseTest, ::testing::ValuesIn(all_reference_cases()), case_name);

}  // namespace
}  // namespace tracker
