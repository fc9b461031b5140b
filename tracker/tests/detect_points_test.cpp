/*
 * Tests detect_points on a 120 by 80 frame against a running model whose background is 50
 * everywhere with zero thresholds. The difference image is therefore zero except where a test
 * paints pixels. The tests check exact centroids and areas, orientation, the order of peaks,
 * polarity, masks, window clipping, the threshold floor, the trace line and size errors.
 * window_threshold and orientation_from_moments are also tested directly with worked numbers.
 */
#include "tracker/detect_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <regex>

#include "common/log.h"
#include "detect_fixtures.h"
#include "tracker/display_point.h"

namespace tracker {
namespace {

using namespace testing;

// Background level, leaving room for darker differences up to 50 and brighter ones up to 205.
constexpr uint8_t kBg = 50;

struct Peak {
  int32_t x, y;
  bool operator==(const Peak&) const = default;
};

std::vector<Peak> peaks(const std::vector<DetectedPoint>& points) {
  std::vector<Peak> out;
  for (const auto& p : points) out.push_back({p.peak_x, p.peak_y});
  return out;
}

class DetectTest : public ::testing::Test {
 protected:
  // The model is a member because detect_points changes it by raising its threshold floor, and
  // that change carries over between detect calls within one test.
  DetectTest() : model(running_model(filled(120, 80, kBg))), frame(filled(120, 80, kBg)) {}

  std::vector<DetectedPoint> detect(const OwnedImageU8* mask = nullptr) {
    auto r = detect_points(model, 3, frame.view(), config, mask);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<DetectedPoint>{};
  }

  BackgroundModel model;
  OwnedImageU8 frame;
  TrackingConfig config;
};

// The clearing threshold is 30% of the peak 100, so the diagonal 20s and the 29 are cleared and
// the area is 100 + 4·60 = 340. The kept pixels are symmetric about (30, 20), so the centroid
// lands on that pixel and mu11 is 0, which gives no orientation.
TEST_F(DetectTest, SymmetricSpotHasItsExactCentroidAndNoOrientation) {
  put(frame, 30, 20, kBg + 100);
  for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) put(frame, 30 + dx, 20 + dy, kBg + 60);
  // Below 30% of the peak: cleared before the moments.
  for (auto [dx, dy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) put(frame, 30 + dx, 20 + dy, kBg + 20);
  put(frame, 31, 21, kBg + 29);

  const auto points = detect();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0],
            (DetectedPoint{30.0, 20.0, 340.0, std::nullopt, 30, 20, float(kBg), float(kBg * kBg), 100, kBg + 100}));
  EXPECT_EQ(to_display_point(points[0]), (DisplayPoint{30.0f, 20.0f, std::nullopt, 100}));
}

// Four equal peaks, put in scrambled order, come out by smallest y and then smallest x, both with
// and without use_cmp.
TEST_F(DetectTest, EqualPeaksComeInRowThenColumnOrder) {
  for (Peak p : {Peak{60, 30}, Peak{5, 60}, Peak{100, 10}, Peak{5, 30}}) put(frame, p.x, p.y, kBg + 80);
  EXPECT_EQ(peaks(detect()), (std::vector<Peak>{{100, 10}, {5, 30}, {60, 30}, {5, 60}}));
  config.use_cmp = false;
  frame = filled(120, 80, kBg);
  for (Peak p : {Peak{60, 30}, Peak{5, 60}, Peak{100, 10}, Peak{5, 30}}) put(frame, p.x, p.y, kBg + 80);
  EXPECT_EQ(peaks(detect()), (std::vector<Peak>{{100, 10}, {5, 30}, {60, 30}, {5, 60}}));
}

// Every difference pixel but the peak's is 40 (above its clearing
// threshold of 30), so the first point's moments cover exactly the clipped
// window, and the next peak is the first pixel in row order outside it.
struct WindowCase {
  // Inclusive window bounds: the peak plus or minus the default window of 10, clipped to the
  // image. For example, BottomRight at (117, 78) gives 107..119 by 68..79.
  const char* name;
  Peak peak;
  int32_t left, top, right, bottom;
};

class WindowTest : public DetectTest, public ::testing::WithParamInterface<WindowCase> {};

// Moments are taken relative to the window's top-left corner, so the centroid is left + m10/m00.
// After the window is erased, all remaining pixels tie at 40, so the second peak is the first
// pixel outside the window in row order, for example (11, 0) for TopLeft.
TEST_P(WindowTest, WindowIsClippedToTheImage) {
  const WindowCase& c = GetParam();
  frame = filled(120, 80, kBg + 40);
  put(frame, c.peak.x, c.peak.y, kBg + 100);
  config.use_cmp = false;
  config.max_num_points = 2;
  const auto points = detect();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].peak_x, c.peak.x);
  EXPECT_EQ(points[0].peak_y, c.peak.y);
  double m00 = 0, m10 = 0, m01 = 0;  // exact: integer sums
  for (int32_t y = c.top; y <= c.bottom; ++y)
    for (int32_t x = c.left; x <= c.right; ++x) {
      const double v = Peak{x, y} == c.peak ? 100 : 40;
      m00 += v;
      m10 += (x - c.left) * v;
      m01 += (y - c.top) * v;
    }
  EXPECT_EQ(points[0].area, m00);
  EXPECT_EQ(points[0].x, c.left + m10 / m00);
  EXPECT_EQ(points[0].y, c.top + m01 / m00);
  Peak next{-1, -1};
  for (int32_t y = 0; y < 80 && next.x < 0; ++y)
    for (int32_t x = 0; x < 120 && next.x < 0; ++x)
      if (x < c.left || x > c.right || y < c.top || y > c.bottom) next = {x, y};
  EXPECT_EQ((Peak{points[1].peak_x, points[1].peak_y}), next);
}

INSTANTIATE_TEST_SUITE_P(Edges, WindowTest,
                         ::testing::Values(WindowCase{"Inside", {50, 40}, 40, 30, 60, 50},
                                           WindowCase{"TopLeft", {0, 0}, 0, 0, 10, 10},
                                           WindowCase{"RightColumn", {119, 40}, 109, 30, 119, 50},
                                           WindowCase{"TopRow", {60, 0}, 50, 0, 70, 10},
                                           WindowCase{"BottomRight", {117, 78}, 107, 68, 119, 79}),
                         [](const auto& info) { return std::string(info.param.name); });

// The corner's window is 109..119 by 0..10. The 20 at (109, 10) is below that window's threshold
// of 30, so the area stays 100 and the pixel is erased with the window. The 20 at (108, 10)
// survives as the second point.
TEST_F(DetectTest, WindowAtTheEdgeErasesOnlyWhatItCovers) {
  put(frame, 119, 0, kBg + 100);
  put(frame, 109, 10, kBg + 20);  // inside the corner's window, below its clearing threshold
  put(frame, 108, 10, kBg + 20);  // just outside it
  const auto points = detect();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].x, 119.0);
  EXPECT_EQ(points[0].y, 0.0);
  EXPECT_EQ(points[0].area, 100.0);
  EXPECT_EQ(peaks(points), (std::vector<Peak>{{119, 0}, {108, 10}}));
  EXPECT_EQ(points[1].area, 20.0);
}

// Points come in order of peak strength: 100, 90, 80. The horizontal line has mu11 0, so it has no
// orientation. A diagonal puts all its mass on one line, so its eccentricity is infinite. Slope 1
// means y grows with x, and the display form turns it into the angle pi/4.
TEST_F(DetectTest, LinesHaveOrientationOnlyWhenSloped) {
  for (int i = 0; i < 5; ++i) put(frame, 20 + i, 30, kBg + 100);      // horizontal
  for (int i = 0; i < 5; ++i) put(frame, 60 + i, 30 + i, kBg + 90);   // down to the right
  for (int i = 0; i < 5; ++i) put(frame, 100 + i, 60 - i, kBg + 80);  // up to the right
  const auto points = detect();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 22.0);
  EXPECT_EQ(points[0].y, 30.0);
  EXPECT_EQ(points[0].orientation, std::nullopt);
  ASSERT_TRUE(points[1].orientation);
  EXPECT_DOUBLE_EQ(points[1].orientation->slope, 1.0);
  EXPECT_EQ(points[1].orientation->eccentricity, std::numeric_limits<double>::infinity());
  ASSERT_TRUE(points[2].orientation);
  EXPECT_DOUBLE_EQ(points[2].orientation->slope, -1.0);
  EXPECT_FLOAT_EQ(*to_display_point(points[1]).orientation, float(std::numbers::pi / 4));
}

// The arguments are mu11, mu20 and mu02. For (2, 5, 2) the matrix [[5, 2], [2, 2]] has eigenvalues
// 6 and 1; the eccentricity 6 is their ratio, and the slope 0.5 comes from the major axis, -x + 2y
// = 0. For (1, 1, 1) the eigenvalues are 2 and 0, which gives infinity along slope 1.
TEST(OrientationTest, FromCentralMoments) {
  EXPECT_EQ(orientation_from_moments(0, 5, 2), std::nullopt);
  EXPECT_EQ(orientation_from_moments(2, 5, 2), (PointOrientation{0.5, 6.0}));
  EXPECT_EQ(orientation_from_moments(-2, 5, 2), (PointOrientation{-0.5, 6.0}));
  EXPECT_EQ(orientation_from_moments(1, 1, 1), (PointOrientation{1.0, std::numeric_limits<double>::infinity()}));
}

struct PolarityCase {
  const char* name;
  ContrastPolarity polarity;
  std::vector<Peak> found;
  std::vector<uint8_t> peak_diffs;
};

class PolarityTest : public DetectTest, public ::testing::WithParamInterface<PolarityCase> {};

// The frame has a difference of 100 above the background and one of 40 below it. Each polarity
// finds only its own kind, AbsDiff finds both with the larger first, and peak_diff holds the
// magnitude either way.
TEST_P(PolarityTest, FindsOnlyItsKindOfDifference) {
  put(frame, 20, 20, kBg + 100);  // brighter
  put(frame, 60, 40, kBg - 40);   // darker
  config.polarity = GetParam().polarity;
  const auto points = detect();
  EXPECT_EQ(peaks(points), GetParam().found);
  std::vector<uint8_t> diffs;
  for (const auto& p : points) diffs.push_back(p.peak_diff);
  EXPECT_EQ(diffs, GetParam().peak_diffs);
}

INSTANTIATE_TEST_SUITE_P(
    Polarities, PolarityTest,
    ::testing::Values(PolarityCase{"Light", ContrastPolarity::DetectLight, {{20, 20}}, {100}},
                      PolarityCase{"Dark", ContrastPolarity::DetectDark, {{60, 40}}, {40}},
                      PolarityCase{"AbsDiff", ContrastPolarity::DetectAbsDiff, {{20, 20}, {60, 40}}, {100, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking for no points gives none, but one trace line is still written, with all six lists empty.
TEST_F(DetectTest, NoPointsWhenNoneAreAsked) {
  put(frame, 20, 20, kBg + 100);
  config.max_num_points = 0;
  q2::log::Capture cap;
  EXPECT_TRUE(detect().empty());
  const auto lines = cap.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex(R"(frame 3: \d+\.\d \d+\.\d \d+\.\d qe4 \[\] qe5 \[\] qe6 \[\] qe7 \[\] qe8 \[\] qe9 \[\])")))
      << lines[0];
}

// qe4 and qe5 each get a value from both passes, while qe6 to qe9 get a value from only one pass.
TEST_F(DetectTest, TraceListsOnePassPerStep) {
  put(frame, 20, 20, kBg + 100);
  q2::log::Capture cap;
  ASSERT_EQ(detect().size(), 1u);  // the second pass stops at an empty work image
  const auto records = cap.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "image_tracker");
  EXPECT_EQ(records[0].level, q2::log::Level::Trace);
  const std::string v = R"(\d+\.\d+)";
  const std::string one = "\\[" + v + "\\]", two = "\\[" + v + ", " + v + "\\]";
  const std::regex expected("frame 3: \\d+\\.\\d \\d+\\.\\d \\d+\\.\\d qe4 " + two + " qe5 " + two + " qe6 " + one +
                            " qe7 " + one + " qe8 " + one + " qe9 " + one);
  EXPECT_TRUE(std::regex_match(records[0].message, expected)) << records[0].message;
}

// This includes a floor of 0, so a zero difference must never become a point, whether use_cmp is
// on or off.
TEST_F(DetectTest, FrameEqualToBackgroundGivesNothing) {
  for (bool use_cmp : {true, false})
    for (uint8_t diff_threshold : {0, 1, 5}) {
      config.use_cmp = use_cmp;
      config.diff_threshold = diff_threshold;
      EXPECT_TRUE(detect().empty()) << use_cmp << " " << int(diff_threshold);
    }
}

// With a floor of 1 the 3 is accepted as a peak. Its window threshold is the despeckle value,
// however, which clears it; the empty window then ends the search, so the 2 is never reached.
TEST_F(DetectTest, PeakBelowDespeckleEndsTheSearch) {
  put(frame, 20, 20, kBg + 100);
  put(frame, 60, 40, kBg + 3);
  put(frame, 100, 60, kBg + 2);
  config.use_cmp = false;
  config.diff_threshold = 1;
  EXPECT_EQ(peaks(detect()), (std::vector<Peak>{{20, 20}}));
}

// With use_cmp the peak is the largest excess of difference over threshold. A threshold of 90 at
// (20, 20) leaves an excess of 10, against 50 at (60, 40), yet peak_diff still reports the raw
// differences.
TEST_F(DetectTest, UseCmpPicksTheLargestExcessOverThreshold) {
  put(frame, 20, 20, kBg + 100);
  put(frame, 60, 40, kBg + 50);
  ASSERT_TRUE(fastimage::set_u8(90, model.threshold.view_mut().sub_view(20, 20, 1, 1).value(), {1, 1}).ok());
  const auto points = detect();
  EXPECT_EQ(peaks(points), (std::vector<Peak>{{60, 40}, {20, 20}}));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].peak_diff, 50);
  EXPECT_EQ(points[1].peak_diff, 100);
}

// The threshold starts at 0, and each call raises every pixel to at least diff_threshold. A lower
// floor of 3 leaves the 9s in place, and a floor of 12 raises them all.
TEST_F(DetectTest, ThresholdFloorIsRaisedAndKept) {
  config.diff_threshold = 9;
  detect();
  EXPECT_EQ(pixels(model.threshold), std::vector<uint8_t>(120 * 80, 9));
  config.diff_threshold = 3;
  detect();
  EXPECT_EQ(pixels(model.threshold), std::vector<uint8_t>(120 * 80, 9));
  config.diff_threshold = 12;
  detect();
  EXPECT_EQ(pixels(model.threshold), std::vector<uint8_t>(120 * 80, 12));
}

// Peaks run from 100 down to 96, spaced 25 px apart so that no window reaches another; the three
// strongest come out in order.
TEST_F(DetectTest, AtMostMaxNumPoints) {
  for (int i = 0; i < 5; ++i) put(frame, 10 + 25 * i, 40, kBg + 100 - i);
  config.max_num_points = 3;
  EXPECT_EQ(peaks(detect()), (std::vector<Peak>{{10, 40}, {35, 40}, {60, 40}}));
}

// Nonzero mask pixels cover columns 40 to 79, hiding the 200. Of the 90s on row 70, only x 38 and
// 39 remain, so the area is 180, x is 38.5 and the peak is at 38.
TEST_F(DetectTest, MaskedPixelsAreNeverFound) {
  auto mask = filled(120, 80, 0);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 40; x < 80; ++x) put(mask, x, y, 255);
  put(frame, 60, 40, kBg + 200);  // strongest, but excluded
  put(frame, 20, 10, kBg + 100);
  // A run across the mask's edge: only its unmasked pixel counts.
  for (int32_t x = 38; x <= 41; ++x) put(frame, x, 70, kBg + 90);
  for (bool use_cmp : {true, false}) {
    config.use_cmp = use_cmp;
    const auto points = detect(&mask);
    EXPECT_EQ(peaks(points), (std::vector<Peak>{{20, 10}, {38, 70}})) << use_cmp;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].x, 38.5);
    EXPECT_EQ(points[1].area, 180.0);
  }
}

// An all-zero mask keeps every pixel, so the points equal those found with no mask.
TEST_F(DetectTest, AnEmptyMaskChangesNothing) {
  put(frame, 60, 40, kBg + 100);
  put(frame, 20, 10, kBg + 70);
  const auto unmasked = detect();
  const auto clear = filled(120, 80, 0);
  EXPECT_EQ(detect(&clear), unmasked);
  EXPECT_EQ(unmasked.size(), 2u);
}

TEST_F(DetectTest, FrameOfAnotherSizeFails) {
  const auto other = filled(121, 80, kBg);
  auto r = detect_points(model, 0, other.view(), config, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), ImageTrackerErrorKind::Tag::ImageSizeChanged);
}

TEST_F(DetectTest, MaskOfAnotherSizeFails) {
  const auto mask = filled(10, 10, 0);
  auto r = detect_points(model, 0, frame.view(), config, &mask);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), ImageTrackerErrorKind::Tag::FastImageError);
}

struct WindowThresholdCase {
  uint8_t peak;
  float clear_fraction;
  uint8_t despeckle;
  uint8_t expected;
};

// The result is peak·fraction, truncated and saturated to 0..255, then raised to the despeckle
// floor. For example, 255·0.3 = 76.5 truncates to 76, and 128·1.99 = 254.72 truncates to 254. A
// product of 510 saturates to 255, and a negative one gives 0. NaN, including 0·infinity, gives 0,
// which is then floored to 7 or 3.
TEST(WindowThresholdTest, TruncatedSaturatedAndFloored) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const auto& c : std::vector<WindowThresholdCase>{{200, 0.3f, 5, 60},
                                                        {10, 0.3f, 5, 5},
                                                        {255, 0.3f, 0, 76},
                                                        {255, 2.0f, 0, 255},
                                                        {128, 1.99f, 0, 254},
                                                        {100, -1.0f, 0, 0},
                                                        {100, nan, 7, 7},
                                                        {100, inf, 0, 255},
                                                        {0, inf, 3, 3}})
    EXPECT_EQ(window_threshold(c.peak, c.clear_fraction, c.despeckle), c.expected)
        << int(c.peak) << " " << c.clear_fraction << " " << int(c.despeckle);
}

}  // namespace
}  // namespace tracker
