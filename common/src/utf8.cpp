/*
 * Decodes one UTF-8 sequence at a time, and reports where a string stops being valid UTF-8 by
 * passing the error offset up from check_utf8.
 */
#include "common/utf8.h"

#include "common/utf8_error.h"

namespace q2 {

// Returns the length of the sequence at i and stores its code point, or returns 0 for a bad or
// cut-off sequence; i must be below s.size(), since s[i] is read unchecked.
size_t utf8_sequence_len(std::string_view s, size_t i, uint32_t* cp) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t c;
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0)
    n = 2, c = b & 0x1F;
  else if ((b & 0xF0) == 0xE0)
    n = 3, c = b & 0x0F;
  else if ((b & 0xF8) == 0xF0)
    n = 4, c = b & 0x07;
  else
    return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  static const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms are refused: C0 80 decodes to 0, which is below the two-byte minimum 0x80, so 0
  // is returned.
  if (c < min_for_len[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return n;
}

std::optional<size_t> utf8_invalid_at(std::string_view s) {
  auto r = check_utf8(s);
  if (r.ok()) return std::nullopt;
  return r.error().valid_up_to;
}

}  // namespace q2
