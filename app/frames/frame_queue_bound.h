#pragma once
// The frame queue's bound in bytes, beside its bound of 500 messages: the
// frame pump charges every frame's pixel buffer before queueing it and
// drops a frame that would pass the bound (as for a full queue); the frame
// thread releases the charge when it takes the frame. So a frame thread
// that falls behind with large frames holds at most this much in waiting
// frames, not 500 of them. The live-frame queue is bounded the same way,
// by a quarter of it.
//
//   Q2_TRY(FrameQueueBytes bytes, frame_queue_bytes_from_env());
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/error/tarsio_error.h"
#include "common/result.h"

namespace app {

inline constexpr const char* kFrameQueueBytesVar = "QUILLET2_FRAME_QUEUE_BYTES";
inline constexpr uint64_t kFrameQueueBytesCap = uint64_t{2} << 30;

struct FrameQueueBytes {
  uint64_t frame_queue = 0;
  uint64_t live_queue = 0;
};

// An eighth of `physical_memory`, at most 2 GiB (and at least 64 MiB).
uint64_t default_frame_queue_bytes(uint64_t physical_memory);

// The bounds for `frame_queue` bytes (live queue: a quarter of it).
FrameQueueBytes frame_queue_bytes(uint64_t frame_queue);

// From QUILLET2_FRAME_QUEUE_BYTES (`value`; a whole number of bytes above 0)
// when set, else the default for this machine's physical memory.
q2::Result<FrameQueueBytes, TarsioError> frame_queue_bytes_from(std::optional<std::string_view> value);
q2::Result<FrameQueueBytes, TarsioError> frame_queue_bytes_from_env();

}  // namespace app
