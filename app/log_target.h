#pragma once
// The log target of every line the program's own code writes.

namespace app {

inline constexpr const char* kTarget = "tarsio";

}  // namespace app
