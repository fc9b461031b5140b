#pragma once
// UTF-8 decoding of bytes that come from peers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace q2 {

// Length of the valid UTF-8 sequence at s[i] with its code point in *cp, or
// 0 when none starts there (overlong forms, surrogates and values above
// U+10FFFF are invalid).
size_t utf8_sequence_len(std::string_view s, size_t i, uint32_t* cp);

// The offset of the first byte that does not start a valid sequence, or
// nullopt when the whole text is valid UTF-8 (details: common/utf8_error.h).
std::optional<size_t> utf8_invalid_at(std::string_view s);

}  // namespace q2
