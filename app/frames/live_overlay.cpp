#include "tarsio/live_overlay.h"

#include "common/overload.h"

namespace tarsio {

http_video_streaming::ValidRegionOverlay valid_region_overlay(const image_tracker::Shape& region) {
  return std::visit(q2::Overload{
                        [](const image_tracker::Everything&) -> http_video_streaming::ValidRegionOverlay {
                          return http_video_streaming::EverythingOverlay{};
                        },
                        [](const image_tracker::CircleParams& c) -> http_video_streaming::ValidRegionOverlay {
                          return http_video_streaming::CircleOverlay{c.center_x, c.center_y, c.radius};
                        },
                    },
                    region);
}

}  // namespace tarsio
