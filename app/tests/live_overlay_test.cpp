#include "tarsio/live_overlay.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using http_video_streaming::CircleOverlay;
using http_video_streaming::EverythingOverlay;
using http_video_streaming::ValidRegionOverlay;

TEST(LiveOverlay, EveryRegionKeepsItsShapeAndNumbers) {
  constexpr uint16_t kMax = std::numeric_limits<uint16_t>::max();
  const struct {
    image_tracker::Shape region;
    ValidRegionOverlay want;
  } cases[] = {
      {image_tracker::Everything{}, EverythingOverlay{}},
      {image_tracker::CircleParams{320, 240, 100}, CircleOverlay{320, 240, 100}},
      {image_tracker::CircleParams{0, 0, 0}, CircleOverlay{0, 0, 0}},
      // Fields in order, none swapped; the whole u16 range passes unchanged.
      {image_tracker::CircleParams{1, kMax, 2}, CircleOverlay{1, kMax, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(tarsio::valid_region_overlay(c.region), c.want);
}

}  // namespace
