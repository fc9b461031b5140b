#pragma once
// Debug texts as the log lines write them: quoted strings with backslash
// escapes, None/Some(..), enum variants with their payload in parentheses.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace q2 {

// "text" with \" \' \\ \n \r \t and \u{..} for other control characters;
// printable non-ASCII text stays as it is. Invalid UTF-8 bytes are written
// as \x.. escapes.
std::string debug_str(std::string_view s);

// None, or Some(<debug of the value>) using the given formatter.
template <class T, class F>
std::string debug_option(const std::optional<T>& v, F&& fmt) {
  if (!v) return "None";
  return "Some(" + fmt(*v) + ")";
}
inline std::string debug_option(const std::optional<std::string>& v) {
  return debug_option(v, [](const std::string& s) { return debug_str(s); });
}

// Escapes control characters of peer-supplied text for a log line (no quotes).
std::string escape_for_log(std::string_view s);

// Appends the escapes of `s` to `out` (debug_str's with `quote`, else
// escape_for_log's), character by character while they fit in `limit`
// bytes; returns how many bytes of `s` they stand for.
size_t append_escaped(std::string& out, std::string_view s, bool quote, size_t limit = std::string::npos);

}  // namespace q2
