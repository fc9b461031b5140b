#pragma once
// The region in which points are searched, as the live view draws it over
// the picture: the whole picture, or a circle. In the frame event it reads
// "Everything" or {"Circle":{"center_x":..,"center_y":..,"radius":..}}.
#include <cstdint>
#include <variant>

namespace live_view {

// The whole picture: nothing to outline.
struct EverythingOverlay {
  bool operator==(const EverythingOverlay&) const = default;
};

// A circle, in pixels of the picture.
struct CircleOverlay {
  uint16_t center_x = 0;
  uint16_t center_y = 0;
  uint16_t radius = 0;
  bool operator==(const CircleOverlay&) const = default;
};

using ValidRegionOverlay = std::variant<EverythingOverlay, CircleOverlay>;

}  // namespace live_view
