/*
 * Renders ParseIntError as a fixed user-facing message for each IntErrorKind, and as a debug
 * string naming the kind.
 */
#include "common/int_parse.h"

namespace q2 {

std::string ParseIntError::display() const {
  switch (kind) {
    case IntErrorKind::Empty:
      return "cannot parse integer from empty string";
    case IntErrorKind::InvalidDigit:
      return "invalid digit found in string";
    case IntErrorKind::PosOverflow:
      return "number too large to fit in target type";
    case IntErrorKind::NegOverflow:
      return "number too small to fit in target type";
    case IntErrorKind::Zero:
      return "number would be zero for non-zero type";
  }
  // Reached only for a kind outside the listed values, and gives an empty message.
  return {};
}

std::string ParseIntError::debug() const {
  // The lookup assumes kind's integer values run 0 to 4 in this order.
  static const char* names[] = {"Empty", "InvalidDigit", "PosOverflow", "NegOverflow", "Zero"};
  return std::string("ParseIntError { kind: ") + names[static_cast<int>(kind)] + " }";
}

}  // namespace q2
