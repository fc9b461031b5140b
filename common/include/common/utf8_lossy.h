#pragma once
// Bytes that should be UTF-8 turned into valid UTF-8 text: every invalid
// sequence becomes U+FFFD (the replacement character), as many as the
// decoder's maximal-subpart rule gives.
#include <string>
#include <string_view>

namespace q2 {

std::string utf8_lossy(std::string_view bytes);

}  // namespace q2
