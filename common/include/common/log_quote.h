#pragma once
// Quotes, for log records, of text that came from outside: a request's
// target, header values and names, body or callback name, a value a parser
// names in its error, a camera command's text, a file name made from a
// browser's template. A record shows at most kLogQuoteBytes of escaped text
// of any one such text, cut between characters (never inside an escape or a
// UTF-8 sequence) and marked with how much of it that is:
//   "movie...sec"… (first 1024 of 49154 bytes)
// so whatever a request holds, it adds a few KiB to the log at most.
#include <cstddef>
#include <string>
#include <string_view>

namespace q2 {

// The most escaped text one quote writes, in bytes (quotes and mark aside).
inline constexpr size_t kLogQuoteBytes = 1024;

// debug_str(text) of the longest prefix whose escapes fit in
// kLogQuoteBytes, followed by the mark when that is not the whole text.
std::string log_quote(std::string_view text);

// The same, escaped as escape_for_log (no quotes).
std::string log_escape(std::string_view text);

// The text as it is, for a message that is escaped once where it is written
// (an error's debug form, escape_for_log): the longest prefix whose
// debug_str escapes fit in kLogQuoteBytes, followed by the mark when that is
// not the whole text.
std::string log_cut(std::string_view text);

}  // namespace q2
