/*
 * Turns a detected point into floats for display, its orientation slope becoming an angle in
 * radians through atan.
 */
#include "tracker/display_point.h"

#include <cmath>

namespace tracker {

DisplayPoint to_display_point(const DetectedPoint& p) {
  std::optional<float> orientation;
  if (p.orientation) orientation = static_cast<float>(std::atan(p.orientation->slope));
  return DisplayPoint{static_cast<float>(p.x), static_cast<float>(p.y), orientation, p.peak_diff};
}

}  // namespace tracker
