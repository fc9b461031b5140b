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

// Escapes shared by both forms; `quote` adds the \" escape.
std::string escape(std::string_view s, bool quote) {
  std::string out;
  out.reserve(s.size() + 2);
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = utf8_sequence_len(s, i, &cp);
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      ++i;
      continue;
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
    i += n;
  }
  return out;
}

}  // namespace

std::string debug_str(std::string_view s) { return "\"" + escape(s, true) + "\""; }
std::string escape_for_log(std::string_view s) { return escape(s, false); }

}  // namespace q2
