#pragma once
// Base64 (RFC 4648) in the standard and the URL-safe alphabet.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace q2 {

enum class Base64Alphabet { Standard, UrlSafe };

// Encodes bytes; `pad` adds the trailing "=" characters.
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool pad);
// The same, appended to `out`.
void base64_append(std::string& out, std::string_view bytes, Base64Alphabet alphabet, bool pad);

enum class Base64ErrorKind { InvalidByte, InvalidLength, InvalidLastSymbol };

struct Base64Error {
  Base64ErrorKind kind;
  size_t offset = 0;  // of the offending character
  unsigned char byte = 0;
  // "Invalid byte 46, offset 3." / "Encoded text cannot have a 6-bit remainder." /
  // "Invalid last symbol 66, offset 2."
  std::string display() const;
  // InvalidByte(3, 46) / InvalidLength / InvalidLastSymbol(2, 66)
  std::string debug() const;
};

// Strict decoding without padding: only characters of the alphabet, no "=",
// no white space, and the unused low bits of the last character must be 0.
Result<std::string, Base64Error> base64_decode_unpadded(std::string_view text, Base64Alphabet alphabet);

}  // namespace q2
