#pragma once
// Strict decimal integer parsing: an optional sign ("+", or "-" for signed
// types) followed by one or more ASCII digits, nothing else.
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.h"

namespace q2 {

enum class IntErrorKind { Empty, InvalidDigit, PosOverflow, NegOverflow, Zero };

struct ParseIntError {
  IntErrorKind kind;
  // "cannot parse integer from empty string", "invalid digit found in string", ...
  std::string display() const;
  std::string description() const { return display(); }
  // ParseIntError { kind: InvalidDigit }
  std::string debug() const;
  bool operator==(const ParseIntError&) const = default;
};

template <class T>
Result<T, ParseIntError> parse_int(std::string_view s) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (s.empty()) return Err(ParseIntError{IntErrorKind::Empty});
  bool neg = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    if (s.size() == 1) return Err(ParseIntError{IntErrorKind::InvalidDigit});
    if (s[0] == '-') {
      if constexpr (std::is_unsigned_v<T>) return Err(ParseIntError{IntErrorKind::InvalidDigit});
      neg = true;
    }
    i = 1;
  }
  T acc = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return Err(ParseIntError{IntErrorKind::InvalidDigit});
    T d = static_cast<T>(c - '0');
    if (neg) {
      if (acc < (std::numeric_limits<T>::min() + d) / 10) return Err(ParseIntError{IntErrorKind::NegOverflow});
      acc = static_cast<T>(acc * 10 - d);
    } else {
      if (acc > (std::numeric_limits<T>::max() - d) / 10) return Err(ParseIntError{IntErrorKind::PosOverflow});
      acc = static_cast<T>(acc * 10 + d);
    }
  }
  return acc;
}

}  // namespace q2
