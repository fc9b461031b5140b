/*
 * Checks that app::valid_region_overlay turns each tracker region shape into the matching overlay
 * value: Everything becomes EverythingOverlay and a circle becomes a CircleOverlay with the same
 * three numbers.
 */
#include "app/frames/live_overlay.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using live_view::CircleOverlay;
using live_view::EverythingOverlay;
using live_view::ValidRegionOverlay;

TEST(LiveOverlay, EveryRegionKeepsItsShapeAndNumbers) {
  constexpr uint16_t kMax = std::numeric_limits<uint16_t>::max();
  const struct {
    tracker::Shape region;
    ValidRegionOverlay want;
  } cases[] = {
      {tracker::Everything{}, EverythingOverlay{}},
      {tracker::CircleParams{320, 240, 100}, CircleOverlay{320, 240, 100}},
      {tracker::CircleParams{0, 0, 0}, CircleOverlay{0, 0, 0}},
      // Fields in order, none swapped; the whole u16 range passes unchanged.
      {tracker::CircleParams{1, kMax, 2}, CircleOverlay{1, kMax, 2}},
  };
  // Comparing the whole variant catches both a wrong alternative and any changed field.
  for (const auto& c : cases) EXPECT_EQ(app::valid_region_overlay(c.region), c.want);
}

}  // namespace
