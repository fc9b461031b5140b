#pragma once
// Floats in debug texts keep a point when whole: "6.0", "0.5", "inf", "NaN".
#include <string>

#include "common/float_format.h"

namespace ros_link {

inline std::string with_point(std::string s) {
  if (s.find_first_of(".nN") == std::string::npos) s += ".0";
  return s;
}
inline std::string debug_f64(double v) { return with_point(q2::shortest_f64(v)); }
inline std::string debug_f32(float v) { return with_point(q2::shortest_f32(v)); }

}  // namespace ros_link
