#include "common/debug_text.h"

#include <cstdint>
#include <cstdio>

#include "common/utf8.h"

namespace q2 {
namespace {

void append_hex_escape(std::string& out, uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
  out += buf;
}

// The escape of one character (code point `cp`, `n` bytes at s[i]), or of
// the byte s[i] when `n` is 0.
void append_escape(std::string& out, std::string_view s, size_t i, size_t n, uint32_t cp, bool quote) {
  if (n == 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
    out += buf;
    return;
  }
  switch (cp) {
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += quote ? "\\\"" : "\"";
      break;
    case '\'':
      out += quote ? "\\'" : "'";
      break;
    default:
      if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
        append_hex_escape(out, cp);
      else
        out.append(s.substr(i, n));
  }
}

std::string escape(std::string_view s, bool quote) {
  std::string out;
  out.reserve(s.size() + 2);
  append_escaped(out, s, quote);
  return out;
}

}  // namespace

size_t append_escaped(std::string& out, std::string_view s, bool quote, size_t limit) {
  const size_t start = out.size();
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    size_t n = utf8_sequence_len(s, i, &cp);
    const size_t before = out.size();
    append_escape(out, s, i, n, cp, quote);
    // The limit counts only bytes appended by this call, since `start`. With limit 4 and input
    // "ab\n", a and b add 2 bytes and \n adds 2 more, for 4 in all, which is not past the limit,
    // so all three fit.
    if (out.size() - start > limit) {
      out.resize(before);  // this character's escape would pass the limit
      break;
    }
    // A byte that is not valid UTF-8 is skipped one at a time, so the loop always moves forward.
    i += n == 0 ? 1 : n;
  }
  return i;
}

std::string debug_str(std::string_view s) { return "\"" + escape(s, true) + "\""; }
std::string escape_for_log(std::string_view s) { return escape(s, false); }

}  // namespace q2
