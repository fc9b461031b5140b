#pragma once
// Shortest round-trip float texts.
#include <string>

namespace q2 {

// The shortest digits that read back as the same double, never with an
// exponent and without a point when the value is whole:
// 3.0 -> "3", 0.1 -> "0.1", 1e23 -> "100000000000000000000000",
// NaN -> "NaN", infinities -> "inf" / "-inf".
std::string shortest_f64(double v);
// The same for a 32-bit float (shortest digits for the float itself):
// 0.01f -> "0.01".
std::string shortest_f32(float v);

}  // namespace q2
