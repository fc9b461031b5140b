/*
 * Maps the tracker's valid-region variant onto the live view's overlay variant, one lambda per
 * alternative, copying a circle's centre and radius unchanged.
 */
#include "app/frames/live_overlay.h"

#include "common/overload.h"

namespace app {

live_view::ValidRegionOverlay valid_region_overlay(const tracker::Shape& region) {
  return std::visit(
      q2::Overload{
          [](const tracker::Everything&) -> live_view::ValidRegionOverlay { return live_view::EverythingOverlay{}; },
          [](const tracker::CircleParams& c) -> live_view::ValidRegionOverlay {
            return live_view::CircleOverlay{c.center_x, c.center_y, c.radius};
          },
      },
      region);
}

}  // namespace app
