/*
 * Reads an integer setting from an environment variable: unset yields no value, while set text
 * that is not UTF-8 or not an integer is an error.
 */
#include "env_int.h"

#include <cstdlib>
#include <string>

#include "common/int_parse.h"
#include "common/utf8_error.h"

namespace camera_pylon::detail {

sdk::PylonResult<std::optional<int64_t>> env_i64(const char* variable, std::string_view what) {
  const char* raw = std::getenv(variable);
  if (!raw) return std::optional<int64_t>();
  const std::string_view text(raw);
  // Checked first so the parser only ever sees UTF-8 text.
  if (!q2::check_utf8(text).ok()) return q2::Err(sdk::PylonError("received not unicode env var"));
  auto v = q2::parse_int<int64_t>(text);
  if (!v.ok()) return q2::Err(sdk::PylonError("could not parse to " + std::string(what) + ": " + v.error().debug()));
  return std::optional<int64_t>(*v);
}

}  // namespace camera_pylon::detail
