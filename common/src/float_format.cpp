/*
 * Formats doubles and floats in positional notation from their shortest round-trip digits.
 * to_chars supplies scientific digits and an exponent, and the exponent then chooses one of three
 * layouts: leading zeros after "0.", trailing zeros, or a decimal point inside the digits. NaN and
 * the infinities get fixed words, and whole values get no ".0".
 */
#include "common/float_format.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace q2 {

template <class F>
static std::string shortest_fixed(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Shortest round-trip digits, then laid out without an exponent
  // (1e20f -> "100000002004087730000": digits, then zeros).
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  int exp = std::stoi(std::string(sci.substr(e + 1)));
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // value = 0.d1d2d3... * 10^(exp+1)
  int point = exp + 1;
  // For 1.5e-3, the digits are "15" and point is -2, which gives "0.0015".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  }
  return out;
}

std::string shortest_f64(double v) { return shortest_fixed(v); }
std::string shortest_f32(float v) { return shortest_fixed(v); }

}  // namespace q2
