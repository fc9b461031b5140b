// The OpenCV form of detection that the benchmark measures does the same
// work as the tracker: on 250 frames of the emulated spots scene both find
// the same points, for every polarity, with and without use_cmp and with
// and without a valid-region circle. Positions, peaks, areas and model
// values are equal; the orientation, from OpenCV's floating central
// moments, is the same axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../bench/cv_detect.h"
#include "emulated_scene.h"
#include "fastimage/init.h"
#include "tracker/valid_region.h"

namespace tracker {
namespace {

struct AgreeCase {
  const char* name;
  uint32_t width, height;
  ContrastPolarity polarity;
  bool use_cmp;
  bool circle;
};

// The axis angle of an orientation, in radians (-pi/2 to pi/2).
double angle(const PointOrientation& o) { return std::atan(o.slope); }

// The same axis to 1e-6 rad (angles pi apart are the same axis). Where the
// exact mu11 is 0 the tracker has no orientation while OpenCV's floating
// mu11 may keep a rounding residue: its axis is then along x or y.
bool same_axis(const std::optional<PointOrientation>& a, const std::optional<PointOrientation>& b) {
  constexpr double kTol = 1e-6;
  const double half_pi = std::acos(0.0);
  auto near = [&](double x, double y) {
    const double d = std::abs(x - y);
    return d <= kTol || std::abs(d - 2 * half_pi) <= kTol;
  };
  if (a && b) return near(angle(*a), angle(*b));
  const auto& one = a ? a : b;
  if (!one) return true;
  const double t = angle(*one);
  return near(t, 0.0) || near(std::abs(t), half_pi);
}

bool same(const DetectedPoint& a, const DetectedPoint& b) {
  return same_axis(a.orientation, b.orientation) && a.x == b.x && a.y == b.y && a.area == b.area &&
         a.peak_x == b.peak_x && a.peak_y == b.peak_y && a.bg_mean == b.bg_mean && a.bg_mean_sq == b.bg_mean_sq &&
         a.peak_diff == b.peak_diff && a.peak_pixel == b.peak_pixel;
}

class DetectOpenCvTest : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(DetectOpenCvTest, SamePointsOn250Frames) {
  ASSERT_TRUE(fastimage::fastimage_init().ok());
  cv::setNumThreads(1);
  const AgreeCase& c = GetParam();
  testing::EmulatedScene scene(c.width, c.height, 7);
  const fastimage::ImageView<uint8_t> frame = scene.frame();
  TrackingConfig config;
  config.polarity = c.polarity;
  config.use_cmp = c.use_cmp;
  config.do_update_background_model = false;  // the OpenCV side keeps the model it was given
  if (c.circle)
    config.valid_region = CircleParams{uint16_t(c.width / 2), uint16_t(c.height / 2), uint16_t(c.height * 45 / 100)};

  BackgroundState bg;
  for (uint64_t block = 0; block < kBackgroundCollectFrames; ++block)
    ASSERT_TRUE(bg.step(scene.render_empty(block), config).ok());
  auto mask = compute_valid_region_mask(c.width, c.height, config.valid_region);
  ASSERT_TRUE(mask.ok());
  const cv::Mat cv_mask = c.circle ? bench::cv_copy(*mask) : cv::Mat();
  bench::CvDetector cv_detector(bg.running()->model);

  std::vector<DetectedPoint> ours, theirs;
  int mismatches = 0, points = 0;
  for (uint64_t block = kBackgroundCollectFrames; block < kBackgroundCollectFrames + 250; ++block) {
    scene.render(block);
    auto model = bg.step(frame, config);
    ASSERT_TRUE(model.ok() && *model);
    ASSERT_TRUE(detect_points(**model, block, frame, config, c.circle ? &*mask : nullptr, ours).ok());
    cv_detector.detect(bench::cv_view(frame), config, cv_mask, theirs);
    const bool agree = ours.size() == theirs.size() && std::equal(ours.begin(), ours.end(), theirs.begin(), same);
    if (!agree && mismatches++ == 0) {
      ADD_FAILURE() << "frame " << block << ": " << ours.size() << " points against " << theirs.size();
      for (size_t k = 0; k < std::min(ours.size(), theirs.size()); ++k)
        if (!same(ours[k], theirs[k]))
          ADD_FAILURE() << "point " << k << ": (" << ours[k].x << ", " << ours[k].y << ") peak (" << ours[k].peak_x
                        << ", " << ours[k].peak_y << ") area " << ours[k].area << " slope "
                        << (ours[k].orientation ? ours[k].orientation->slope : 0.0) << " against (" << theirs[k].x
                        << ", " << theirs[k].y << ") peak (" << theirs[k].peak_x << ", " << theirs[k].peak_y
                        << ") area " << theirs[k].area << " slope "
                        << (theirs[k].orientation ? theirs[k].orientation->slope : 0.0);
    }
    points += int(ours.size());
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(points, 250);  // the scene has spots to find
}

constexpr auto kLight = ContrastPolarity::DetectLight;
constexpr auto kDark = ContrastPolarity::DetectDark;
constexpr auto kAbs = ContrastPolarity::DetectAbsDiff;

INSTANTIATE_TEST_SUITE_P(Scenes, DetectOpenCvTest,
                         ::testing::Values(AgreeCase{"Vga", 640, 480, kAbs, true, false},
                                           AgreeCase{"VgaCircle", 640, 480, kAbs, true, true},
                                           AgreeCase{"Sxga", 1280, 1024, kAbs, true, false},
                                           AgreeCase{"SxgaCircle", 1280, 1024, kAbs, true, true},
                                           AgreeCase{"Square2048", 2048, 2048, kAbs, true, false},
                                           AgreeCase{"Square2048Circle", 2048, 2048, kAbs, true, true},
                                           AgreeCase{"VgaLight", 640, 480, kLight, true, true},
                                           AgreeCase{"VgaDark", 640, 480, kDark, true, false},
                                           AgreeCase{"VgaNoCmp", 640, 480, kAbs, false, false},
                                           AgreeCase{"VgaLightNoCmp", 640, 480, kLight, false, true},
                                           AgreeCase{"VgaDarkNoCmp", 640, 480, kDark, false, true}),
                         [](const ::testing::TestParamInfo<AgreeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tracker
