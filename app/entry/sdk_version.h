#pragma once
// The camera SDK's version text, as shown in the program's version line.
#include <string>

namespace app {

// The SDK's own bytes (parse_args checks that they are UTF-8).
std::string sdk_version_text();

}  // namespace app
