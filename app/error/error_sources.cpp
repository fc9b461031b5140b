/*
 * Formats the zero-byte error and creates it: to_c_text finds the first zero byte and returns the
 * whole text with its position.
 */
#include "app/error/error_sources.h"

#include <fmt/format.h>

namespace app {

std::string NulError::display() const {
  return fmt::format("nul byte found in provided data at position: {}", position);
}

std::string NulError::debug() const {
  std::string s = fmt::format("NulError({}, [", position);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ", ";
    // Each byte is shown as unsigned, so 0xFF reads 255 and not -1.
    s += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return s + "])";
}

q2::Result<std::string, NulError> to_c_text(std::string text) {
  size_t p = text.find('\0');
  if (p != std::string::npos) return q2::Err(NulError{p, std::move(text)});
  return text;
}

}  // namespace app
