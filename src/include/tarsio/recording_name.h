#pragma once
// File names from a local-time template ("movie%Y%m%d_%H%M%S.fmf") and the
// first name that does not exist yet, so no file is ever overwritten.
#include <ctime>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarsio {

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

// `path` when nothing exists there (not even a dangling link), else the first
// of path with "_1", "_2", ... before the extension ("movie_1.fmf").
std::string first_free_path(const std::string& path);

}  // namespace tarsio
