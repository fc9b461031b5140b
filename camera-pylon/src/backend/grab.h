#pragma once
// Taking one frame from a started camera: the SDK buffer is copied into a
// new frame and queued again at once, whatever the grab's outcome, so the
// device never runs short of buffers. The frame's pixel buffer comes from
// the camera's pool and goes back to it when the last consumer is done.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "camera/camera_error.h"
#include "camera/camera_frame.h"
#include "camera_state.h"

namespace camera_pylon::detail {

// Waits at most `timeout_ms` (none: without limit). Errors: Timeout,
// SingleFrameError for a failed grab (logged), Msg otherwise.
camera::CamResult<camera::CameraFrame> grab_next_frame(PylonCameraState& s, std::optional<uint32_t> timeout_ms);

// Why a delivered image cannot become a frame (a size that is not positive,
// or fewer bytes than width x height), or none when it can.
std::optional<std::string> refuse_image(int32_t width, int32_t height, size_t payload_size);

// The device's time stamp (nanoseconds since 1970, 0: none).
std::optional<camera::Timestamp> device_time(uint64_t nanoseconds);

}  // namespace camera_pylon::detail
