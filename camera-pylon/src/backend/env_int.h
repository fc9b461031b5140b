#pragma once
// Integer settings from the environment (STRIX_PYLON_PACKET_SIZE and the like).
#include <cstdint>
#include <optional>
#include <string_view>

#include "camera-pylon/sdk/error.h"

namespace camera_pylon::detail {

// The variable as a signed 64-bit decimal ("+" or "-", then digits only);
// none when unset. Errors (binding errors of kind Msg): "received not unicode
// env var", "could not parse to <what>: ParseIntError { kind: InvalidDigit }".
sdk::PylonResult<std::optional<int64_t>> env_i64(const char* variable, std::string_view what);

}  // namespace camera_pylon::detail
