#pragma once
// Small error values of system facilities that the application error wraps.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace app {

// A text meant for a C interface holds a zero byte.
struct NulError {
  size_t position = 0;
  std::string bytes;

  // "nul byte found in provided data at position: 3"
  std::string display() const;
  std::string description() const { return "nul byte found in data"; }
  // NulError(3, [97, 98, 99, 0])
  std::string debug() const;
};

// The text itself when it holds no zero byte.
q2::Result<std::string, NulError> to_c_text(std::string text);

}  // namespace app
