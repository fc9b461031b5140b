// Detection on the emulated camera's spots scene, whose true spot
// positions are known for every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera-emulator/scene.h"
#include "emulated_scene.h"
#include "fastimage/init.h"
#include "tracker/background_model.h"
#include "tracker/detect_points.h"

namespace tracker {
namespace {

struct SceneCase {
  const char* name;
  uint32_t width, height;
  uint64_t seed;
  ContrastPolarity polarity;
};

class EmulatorSceneTest : public ::testing::TestWithParam<SceneCase> {};

bool wanted(const camemu::Spot& s, ContrastPolarity polarity) {
  switch (polarity) {
    case ContrastPolarity::DetectLight:
      return s.amplitude > 0;
    case ContrastPolarity::DetectDark:
      return s.amplitude < 0;
    case ContrastPolarity::DetectAbsDiff:
      break;
  }
  return true;
}

double distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// The background is taken from the empty scene (the same background and
// noise without spots), as an operator takes it before objects come in;
// then the spots move through it for 400 frames with the model updating at
// its default interval. A frame is good when every spot of the polarity has
// a point within 1.5 px and every point lies within 1.5 px of such a spot.
// Spots that come closer than two window reaches cannot be told apart, so
// frames where they do are not judged.
TEST_P(EmulatorSceneTest, PointsLieOnTheTrueSpots) {
  ASSERT_TRUE(fastimage::fastimage_init().ok());
  const SceneCase& c = GetParam();
  testing::EmulatedScene scene(c.width, c.height, c.seed);
  const fastimage::ImageView<uint8_t> frame = scene.frame();
  TrackingConfig config;
  config.polarity = c.polarity;
  config.feature_window_size = 15;  // three sigmas of the widest spot
  constexpr double kReach = 1.5;
  constexpr int kFrames = 400;

  BackgroundState bg;
  for (uint64_t block = 0; block < kBackgroundCollectFrames; ++block) {
    scene.render_empty(block);
    auto model = bg.step(frame, config);
    ASSERT_TRUE(model.ok());
    ASSERT_EQ(*model, nullptr);
  }

  int judged = 0, good = 0;
  for (uint64_t block = kBackgroundCollectFrames; block < kBackgroundCollectFrames + kFrames; ++block) {
    scene.render(block);
    auto model = bg.step(frame, config);
    ASSERT_TRUE(model.ok());
    ASSERT_NE(*model, nullptr);
    auto points = detect_points(**model, block, frame, config, nullptr);
    ASSERT_TRUE(points.ok());

    const auto spots = camemu::spots_at(scene.params(), block);
    bool apart = true;
    for (size_t i = 0; i < spots.size(); ++i)
      for (size_t k = i + 1; k < spots.size(); ++k)
        apart = apart && distance(spots[i].x, spots[i].y, spots[k].x, spots[k].y) > 2.0 * config.feature_window_size;
    if (!apart) continue;

    bool ok = true;
    for (const auto& s : spots) {
      if (!wanted(s, c.polarity)) continue;
      bool hit = false;
      for (const auto& p : *points) hit = hit || distance(p.x, p.y, s.x, s.y) <= kReach;
      ok = ok && hit;
    }
    for (const auto& p : *points) {
      bool hit = false;
      for (const auto& s : spots) hit = hit || (wanted(s, c.polarity) && distance(p.x, p.y, s.x, s.y) <= kReach);
      ok = ok && hit;
    }
    ++judged;
    good += ok;
  }
  EXPECT_GE(judged, kFrames * 3 / 4);
  EXPECT_GE(good, judged * 95 / 100) << judged << " frames judged";
}

INSTANTIATE_TEST_SUITE_P(Scenes, EmulatorSceneTest,
                         ::testing::Values(SceneCase{"Vga", 640, 480, 1, ContrastPolarity::DetectAbsDiff},
                                           SceneCase{"VgaLight", 640, 480, 2, ContrastPolarity::DetectLight},
                                           SceneCase{"SxgaDark", 1280, 1024, 1, ContrastPolarity::DetectDark},
                                           SceneCase{"Sxga", 1280, 1024, 3, ContrastPolarity::DetectAbsDiff}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tracker
