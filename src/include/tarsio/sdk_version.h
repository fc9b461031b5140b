#pragma once
// The camera SDK's version text, as shown in the program's version line.
#include <string>

namespace tarsio {

// PLACEHOLDER: returns "emulated" until the camera SDK binding provides its
// version query; then this calls it (raw bytes: parse_args checks UTF-8).
std::string sdk_version_text();

}  // namespace tarsio
