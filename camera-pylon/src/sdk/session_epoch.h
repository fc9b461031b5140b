#pragma once
// Which SDK session is running, so that a stream grabber released late can
// tell whether the SDK may still write into its buffers.
#include <cstdint>

namespace camera_pylon::sdk::detail {

void session_started();
void session_ended();
// Changes every time the last open session ends.
uint64_t session_epoch();
bool session_running();

}  // namespace camera_pylon::sdk::detail
