#pragma once
// File names from a local-time template ("movie%Y%m%d_%H%M%S.fmf"). The
// file itself is made where it is written, under a free name
// (q2::create_new_file). Refusals quote the template as q2::log_quote does.
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "common/result.h"

namespace app {

// The longest file-name template taken from a browser, in bytes: the template
// travels with every state event to every browser.
inline constexpr size_t kMaxFileNameTemplateBytes = 4096;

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
