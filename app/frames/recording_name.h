#pragma once
// File names from a local-time template ("movie%Y%m%d_%H%M%S.fmf"). The
// file itself is made where it is written, under a free name
// (q2::create_new_file).
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "common/result.h"

namespace app {

// The longest file-name template taken from a browser, in bytes: the template
// travels with every state event to every browser.
inline constexpr size_t kMaxFileNameTemplateBytes = 4096;

// How much of a file name, or of a template, a log line quotes.
inline constexpr size_t kLogQuoteBytes = 1024;

// The debug text of `name` (q2::debug_str) for a log line. A name longer
// than kLogQuoteBytes is quoted up to there, cut at a character boundary,
// and marked: "movie...sec"… (first 1024 of 49154 bytes).
std::string log_quote(std::string_view name);

struct FileNameTemplateError {
  std::string message;
  const std::string& display() const { return message; }
};

// The local date-time now (the system's time zone).
std::tm local_time_now();

// strftime-style conversions (%Y %m %d %H %M %S %j %b %a %e %F %T %%, ...,
// with an optional flag among - _ 0 ^ #); every other character is copied.
// Refused, never guessed: an unknown conversion, a "%" at the end, and a
// result that is empty, ends with "/" or holds a NUL character.
q2::Result<std::string, FileNameTemplateError> format_file_name(std::string_view tmpl, const std::tm& local);

}  // namespace app
