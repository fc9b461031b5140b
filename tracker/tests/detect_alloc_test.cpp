// Detection of a steady stream of frames allocates nothing once its list of
// points and the model's peak-search rows have their size: every allocation
// of this test binary is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "detect_fixtures.h"
#include "emulated_scene.h"
#include "tracker/detect_points.h"
#include "tracker/valid_region.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
    long during = 0;
    for (uint64_t block = 100; block < 160; ++block) {
      const auto frame = scene.render(block);
      const long before = g_allocations.load();
      auto model = bg.step(frame, config);
      ASSERT_TRUE(model.ok() && *model);
      ASSERT_TRUE(detect_points(**model, block, frame, config, circle ? &*mask : nullptr, points).ok());
      if (block >= 110) during += g_allocations.load() - before;  // after the first frames have sized things
      found += points.size();
    }
    EXPECT_EQ(during, 0) << (circle ? "circle" : "everything");
    EXPECT_GT(found, 100u);
  }
}

}  // namespace
}  // namespace tracker
