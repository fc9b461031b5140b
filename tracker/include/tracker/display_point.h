#pragma once
// One detection as the tracker hands it to the application.
#include <cstdint>
#include <optional>

#include "tracker/detect_points.h"

namespace tracker {

struct DisplayPoint {
  float x;
  float y;
  std::optional<float> orientation;  // radians, -pi/2 to pi/2; none without a slope
  uint8_t peak_diff;
  bool operator==(const DisplayPoint&) const = default;
};

// Position narrowed to f32, orientation = atan(slope) computed in f64.
DisplayPoint to_display_point(const DetectedPoint& p);

}  // namespace tracker
