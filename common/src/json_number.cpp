/*
 * Appends floats and doubles as JSON numbers. Non-finite values become null and zero becomes 0.0.
 * Decimal exponents from -6 through 20 are written positionally with a fractional part, and all
 * others in exponent form. The digits and exponent are taken by hand from to_chars' shortest
 * scientific output.
 */
#include "common/json_number.h"

#include <charconv>
#include <cmath>

namespace q2 {
namespace {

template <class F>
void append_float(std::string& out, F v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Shortest digits as d[.ddd]e[+-]xx, then laid out by magnitude.
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int n = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  ++p;  // 'e'
  bool neg_exp = *p == '-';
  ++p;  // sign
  int exp = 0;
  // Parses the exponent digits that to_chars wrote after its sign.
  for (; p < r.ptr; ++p) exp = exp * 10 + (*p - '0');
  if (neg_exp) exp = -exp;

  // Zero of either sign is the only value whose digits are the single "0"; a sign already appended
  // makes -0.0 print as "-0.0".
  if (n == 1 && digits[0] == '0') {
    out += "0.0";
    return;
  }
  // 1e20 has point 21 and stays positional as "100000000000000000000.0", while 1e21 goes to
  // exponent form as "1e21".
  if (exp >= -6 && exp < 21) {
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<size_t>(-point), '0');
      out.append(digits, static_cast<size_t>(n));
    } else if (point >= n) {
      out.append(digits, static_cast<size_t>(n));
      out.append(static_cast<size_t>(point - n), '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<size_t>(point));
      out += '.';
      out.append(digits + point, static_cast<size_t>(n - point));
    }
    return;
  }
  // Exponent form, for example 1.5e-7 as "1.5e-7", with no '+' and no leading zeros in the
  // exponent.
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, static_cast<size_t>(n - 1));
  }
  out += 'e';
  char eb[8];
  auto er = std::to_chars(eb, eb + sizeof eb, exp);
  out.append(eb, er.ptr);
}

}  // namespace

void append_json_f64(std::string& out, double v) { append_float(out, v); }
void append_json_f32(std::string& out, float v) { append_float(out, v); }

}  // namespace q2
