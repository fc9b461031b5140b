#pragma once
// JSON number texts for records we write ourselves (state events, frame
// events): shortest round-trip digits of the float's own width, "30.0" for
// whole values, decimal notation for magnitudes in [1e-6, 1e21), otherwise
// "1e21" / "1.5e-7"; NaN and infinities become null.
#include <string>

namespace q2 {

void append_json_f64(std::string& out, double v);
void append_json_f32(std::string& out, float v);

inline std::string json_f64(double v) {
  std::string s;
  append_json_f64(s, v);
  return s;
}
inline std::string json_f32(float v) {
  std::string s;
  append_json_f32(s, v);
  return s;
}

}  // namespace q2
