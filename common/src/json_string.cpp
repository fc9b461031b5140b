/*
 * Writes strings in double quotes with JSON escapes, either as JSON or as YAML double-quoted
 * scalars, which also escape DEL. Bytes are copied in unescaped runs. Only bytes below 0x20, the
 * quote and the backslash (and DEL for YAML) are replaced, so bytes from 0x80 up, and UTF-8 with
 * them, pass through unchanged.
 */
#include "common/json_string.h"

namespace q2 {

namespace {

// JSON's escapes; `escape_delete` adds U+007F to the escaped characters.
void append_double_quoted(std::string& out, std::string_view s, bool escape_delete) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending unescaped run
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && !(escape_delete && c == 0x7F)) continue;
    // The pending unescaped run is flushed before this byte's escape.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  // Copies the run left after the last escaped byte, which is the whole string when nothing needed
  // escaping.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) { append_double_quoted(out, s, false); }

void append_yaml_double_quoted(std::string& out, std::string_view s) { append_double_quoted(out, s, true); }

}  // namespace q2
