// Detection of a steady stream of frames allocates nothing once its list of
// points and the model's peak-search rows have their size: every allocation
// of the detecting thread is counted.
#include <gtest/gtest.h>

#include "common/testing/alloc_count.h"
#include "detect_fixtures.h"
#include "emulated_scene.h"
#include "tracker/detect_points.h"
#include "tracker/valid_region.h"

namespace tracker {
namespace {

using namespace testing;

TEST(DetectAllocationTest, SteadyFramesAllocateNothing) {
  for (const bool circle : {false, true}) {
    EmulatedScene scene(640, 480, 3);
    TrackingConfig config;
    config.do_update_background_model = false;
    if (circle) config.valid_region = CircleParams{320, 240, 200};
    auto mask = compute_valid_region_mask(640, 480, config.valid_region);
    ASSERT_TRUE(mask.ok());
    BackgroundState bg;
    for (uint64_t block = 0; block < kBackgroundCollectFrames; ++block)
      ASSERT_TRUE(bg.step(scene.render_empty(block), config).ok());
    std::vector<DetectedPoint> points;
    size_t found = 0;
    uint64_t during = 0;
    for (uint64_t block = 100; block < 160; ++block) {
      const auto frame = scene.render(block);
      const uint64_t before = alloc_count::this_thread_counts().allocations;
      auto model = bg.step(frame, config);
      ASSERT_TRUE(model.ok() && *model);
      ASSERT_TRUE(detect_points(**model, block, frame, config, circle ? &*mask : nullptr, points).ok());
      // After the first frames have sized things.
      if (block >= 110) during += alloc_count::this_thread_counts().allocations - before;
      found += points.size();
    }
    EXPECT_EQ(during, 0u) << (circle ? "circle" : "everything");
    EXPECT_GT(found, 100u);
  }
}

}  // namespace
}  // namespace tracker
