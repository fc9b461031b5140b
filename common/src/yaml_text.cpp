/*
 * Resolves and writes YAML plain scalars. resolve_plain classifies text as null, bool, integer or
 * float, and leaves the default kind otherwise. string_scalar quotes text that this same resolver
 * would read as something else, or that YAML syntax or common boolean words would misread, so
 * writing and reading agree. BlockWriter appends indented block lines. Each parse helper succeeds
 * only when the whole text matches.
 */
#include "common/yaml_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "common/float_format.h"
#include "common/int_parse.h"
#include "common/json_string.h"

namespace q2::yaml {
namespace {

// ASCII-only comparison that ignores case; bytes outside A..Z must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits after a "0x" / "0o" prefix; false when empty, not all digits of the
// base, or beyond 64 signed bits.
bool parse_radix(std::string_view digits, int base, std::int64_t* out) {
  if (digits.empty()) return false;
  std::uint64_t acc = 0;
  for (char c : digits) {
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    if (d >= base) return false;
    // Overflow is checked before multiplying: in base 16, 0x7FFFFFFFFFFFFFFF passes with acc equal
    // to the bound, while 0x8000000000000000 is refused at its last digit.
    if (acc > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - d) / base) return false;
    acc = acc * base + d;
  }
  *out = static_cast<std::int64_t>(acc);
  return true;
}

bool parse_int_text(std::string_view t, std::int64_t* out) {
  // Prefixed forms take no sign here; "-0x10" goes to parse_int instead.
  if (t.starts_with("0x")) return parse_radix(t.substr(2), 16, out);
  if (t.starts_with("0o")) return parse_radix(t.substr(2), 8, out);
  auto r = q2::parse_int<std::int64_t>(t);
  if (!r.ok()) return false;
  *out = *r;
  return true;
}

// Decimal floating text: digits with an optional point (at least one digit),
// then an optional exponent. No sign here.
bool decimal_float_grammar(std::string_view t, int* order) {
  size_t i = 0, n = t.size();
  int int_digits = 0, frac_digits = 0;
  // Order of magnitude of the first non-zero digit, for overflow decisions.
  int first_nonzero = std::numeric_limits<int>::min();
  int pos = 0;  // digits before the point seen so far
  while (i < n && is_digit(t[i])) {
    if (t[i] != '0' && first_nonzero == std::numeric_limits<int>::min()) first_nonzero = pos;
    ++pos, ++int_digits, ++i;
  }
  int frac_pos = 0;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && is_digit(t[i])) {
      ++frac_pos;
      if (t[i] != '0' && first_nonzero == std::numeric_limits<int>::min()) first_nonzero = -frac_pos;
      ++frac_digits, ++i;
    }
  }
  // A lone "." or an empty body has no digits and is refused.
  if (int_digits + frac_digits == 0) return false;
  long exp = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == n) return false;
    while (i < n && is_digit(t[i])) {
      // Exponent digits stop adding up near a million, so a huge exponent cannot overflow and
      // still puts the order far outside double range.
      if (exp < 100000) exp = exp * 10 + (t[i] - '0');
      ++i;
    }
    if (neg) exp = -exp;
  }
  if (i != n) return false;
  if (first_nonzero == std::numeric_limits<int>::min())
    *order = std::numeric_limits<int>::min();
  else
    *order = static_cast<int>((first_nonzero >= 0 ? int_digits - first_nonzero : first_nonzero) + exp);
  return true;
}

bool parse_float_text(std::string_view t, double* out) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The .nan spellings are taken only without a sign, so "-.nan" is refused, while bare nan is
  // taken in any case and with a sign.
  if (t == ".nan" || t == ".NaN" || t == ".NAN") {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  bool neg = false;
  std::string_view body = t;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF" || iequals(body, "inf") || iequals(body, "infinity")) {
    *out = neg ? -inf : inf;
    return true;
  }
  if (iequals(body, "nan")) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  int order = 0;
  // The grammar computes the order used below and refuses text that from_chars would still take,
  // such as a second sign ("--1") or "nan(...)".
  if (!decimal_float_grammar(body, &order)) return false;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // "1e400" has order 401 and becomes infinity; "1e-400" has order -399 and becomes 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: overflow to infinity, underflow to zero.
    v = order > 0 ? inf : 0.0;
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return false;
  }
  *out = neg ? -v : v;
  return true;
}

}  // namespace

PlainScalar resolve_plain(std::string_view t) {
  PlainScalar s;
  using K = PlainScalar::Kind;
  if (t.empty() || t == "~" || t == "null") {  // empty: a node with nothing written
    s.kind = K::Null;
  } else if (t == "true" || t == "false") {
    s.kind = K::Bool;
    s.boolean = t == "true";
  } else if (parse_int_text(t, &s.integer)) {
    s.kind = K::Int;
  } else if (parse_float_text(t, &s.real)) {
    s.kind = K::Float;
  }
  return s;
}

namespace {

bool needs_quotes(std::string_view t) {
  // Empty text resolves to null, spaces at either end would be lost, and a leading dot starts
  // forms such as .inf.
  if (t.empty() || t.front() == ' ' || t.back() == ' ' || t.front() == '.') return true;
  static constexpr std::string_view special = "!\"#%&'*,-:<=>?@[]\\`{}|";
  for (unsigned char c : t) {
    if (special.find(static_cast<char>(c)) != std::string_view::npos) return true;
    if (c < 0x20 && c != 0x07 && c != 0x08 && c != 0x0B && c != 0x0C && c != 0x1B) return true;
  }
  // Words that some YAML readers take as booleans or null are quoted, even though resolve_plain
  // only knows true, false, null and ~.
  static constexpr std::array<std::string_view, 26> words = {
      "y",     "Y",     "yes",   "Yes", "YES", "n",  "N",   "no",  "No",  "NO",   "True", "TRUE", "true",
      "False", "FALSE", "false", "on",  "On",  "ON", "off", "Off", "OFF", "null", "Null", "NULL", "~"};
  for (auto w : words)
    if (t == w) return true;
  // Anything this file reads back as a number is quoted, so the string "12" stays a string.
  auto k = resolve_plain(t).kind;
  return k == PlainScalar::Kind::Int || k == PlainScalar::Kind::Float;
}

}  // namespace

std::string string_scalar(std::string_view t) {
  if (!needs_quotes(t)) return std::string(t);
  std::string out;
  append_yaml_double_quoted(out, t);
  return out;
}

std::string float_scalar(double v) {
  // Both zeros give "0", so -0.0 loses its sign.
  if (v == 0.0) return "0";
  return q2::shortest_f64(v);
}

// Each line starts with a newline and two spaces per level (level 2 gives four), so the output
// begins with a newline and has none at its end.
void BlockWriter::line(int level) {
  out_ += '\n';
  out_.append(static_cast<size_t>(2 * level), ' ');
}

// Key and value go in unchanged, so quoting them is up to the caller.
void BlockWriter::entry(int level, std::string_view key, std::string_view value) {
  line(level);
  out_ += key;
  out_ += ": ";
  out_ += value;
}

// Opens a nested block: entries written after it at level + 1 belong to key.
void BlockWriter::open(int level, std::string_view key) {
  line(level);
  out_ += key;
  out_ += ':';
}

void BlockWriter::item(int level, std::string_view value) {
  line(level);
  out_ += "- ";
  out_ += value;
}

}  // namespace q2::yaml
