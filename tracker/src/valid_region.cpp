/*
 * Builds a mask the size of the frame for the valid region. It is all zero unless the region is a
 * circle; then each pixel at or beyond the radius from the center is set to 255, and each pixel
 * inside stays 0.
 */
#include "tracker/valid_region.h"

#include <variant>

namespace tracker {

TrackerResult<fastimage::OwnedImageU8> compute_valid_region_mask(std::uint32_t width, std::uint32_t height,
                                                                 const Shape& region) {
  Q2_TRY(auto mask,
         fastimage::OwnedImageU8::create(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 0));
  const auto* circle = std::get_if<CircleParams>(&region);
  if (!circle) return mask;
  // 64-bit signed arithmetic: no field value or frame size can overflow it.
  const std::int64_t cx = circle->center_x, cy = circle->center_y;
  // Squared distances are compared with r² to avoid square roots. For center (320,240) and radius
  // 200, pixel (520,240) has dx²=40000=r², so it is set to 255.
  const std::int64_t r2 = static_cast<std::int64_t>(circle->radius) * circle->radius;
  for (std::int32_t y = 0; y < mask.height(); ++y) {
    const std::int64_t dy = y - cy;
    const std::int64_t dy2 = dy * dy;
    auto row = mask.row_mut(y);
    for (std::int64_t x = 0; x < static_cast<std::int64_t>(row.size()); ++x) {
      const std::int64_t dx = x - cx;
      row[static_cast<size_t>(x)] = dx * dx + dy2 >= r2 ? 255 : 0;
    }
  }
  return mask;
}

}  // namespace tracker
