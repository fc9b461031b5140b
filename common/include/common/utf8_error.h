#pragma once
// Validation of bytes that must be UTF-8 text, with the error value the
// reports show ("invalid utf-8 sequence of 1 bytes from index 2").
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace q2 {

struct Utf8Error {
  size_t valid_up_to = 0;           // bytes before the first bad sequence
  std::optional<size_t> error_len;  // 1..3; none when the text ends mid-sequence

  // "invalid utf-8 sequence of {n} bytes from index {i}" or
  // "incomplete utf-8 byte sequence from index {i}".
  std::string display() const;
  std::string description() const { return "invalid utf-8: corrupt contents"; }
  // Utf8Error { valid_up_to: 2, error_len: Some(1) }
  std::string debug() const;
  bool operator==(const Utf8Error&) const = default;
};

// Ok when `bytes` is valid UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF); otherwise where and how it first goes wrong.
Status<Utf8Error> check_utf8(std::string_view bytes);

}  // namespace q2
