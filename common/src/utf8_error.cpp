/*
 * Validates UTF-8 and describes failures: check_utf8 stops at the first bad sequence and records
 * where the valid prefix ends and how many bytes are bad, or no length when the input ends
 * mid-sequence; display and debug render that record.
 */
#include "common/utf8_error.h"

#include <fmt/format.h>

namespace q2 {
namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string Utf8Error::display() const {
  if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
  return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::string Utf8Error::debug() const {
  return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: {} }}", valid_up_to,
                     error_len ? fmt::format("Some({})", *error_len) : std::string("None"));
}

Status<Utf8Error> check_utf8(std::string_view s) {
  const size_t n = s.size();
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    const unsigned char b = at(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The error length is the longest prefix that could still have become a
    // valid sequence (the "maximal subpart").
    auto bad = [&](std::optional<size_t> len) { return Err(Utf8Error{i, len}); };
    // Lead bytes C0, C1 and F5..FF, and stray continuation bytes, get width 0 and an error length
    // of 1.
    size_t width = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (width == 0) return bad(1);
    // Input that ends right after a lead byte has no length, which marks it as incomplete rather
    // than invalid.
    if (i + 1 >= n) return bad(std::nullopt);
    const unsigned char b1 = at(i + 1);
    bool second_ok;
    // These lead bytes narrow the range of the second byte to refuse overlong forms, surrogates
    // and code points above 10FFFF; E0 80 80 fails here with length 1.
    switch (b) {
      case 0xE0:
        second_ok = b1 >= 0xA0 && b1 <= 0xBF;
        break;
      case 0xED:
        second_ok = b1 >= 0x80 && b1 <= 0x9F;
        break;
      case 0xF0:
        second_ok = b1 >= 0x90 && b1 <= 0xBF;
        break;
      case 0xF4:
        second_ok = b1 >= 0x80 && b1 <= 0x8F;
        break;
      default:
        second_ok = continuation(b1);
    }
    if (!second_ok) return bad(1);
    for (size_t k = 2; k < width; ++k) {
      if (i + k >= n) return bad(std::nullopt);
      // E2 82 41 fails here with k = 2, so the two bytes E2 82 form the bad part.
      if (!continuation(at(i + k))) return bad(k);
    }
    i += width;
  }
  return Unit{};
}

}  // namespace q2
