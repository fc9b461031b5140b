#include "app/frames/frame_queue_bound.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/debug_text.h"
#include "common/int_parse.h"

namespace app {

uint64_t default_frame_queue_bytes(uint64_t physical_memory) {
  // A 24 GiB machine gets the cap: 2 GiB of waiting frames, plus a quarter
  // of that for the live view, leave the rest of the machine alone.
  constexpr uint64_t kFloor = uint64_t{64} << 20;
  return std::clamp(physical_memory / 8, kFloor, kFrameQueueBytesCap);
}

FrameQueueBytes frame_queue_bytes(uint64_t frame_queue) {
  return {frame_queue, std::max<uint64_t>(frame_queue / 4, 1)};
}

q2::Result<FrameQueueBytes, TarsioError> frame_queue_bytes_from(std::optional<std::string_view> value) {
  if (!value) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    const uint64_t physical = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    return frame_queue_bytes(default_frame_queue_bytes(physical));
  }
  auto bytes = q2::parse_int<uint64_t>(*value);
  if (!bytes.ok() || *bytes == 0)
    return q2::Err(TarsioError(TarsioErrorKind(
        std::string(kFrameQueueBytesVar) + " must be a whole number of bytes above 0, not " + q2::debug_str(*value))));
  return frame_queue_bytes(*bytes);
}

q2::Result<FrameQueueBytes, TarsioError> frame_queue_bytes_from_env() {
  const char* v = std::getenv(kFrameQueueBytesVar);
  return frame_queue_bytes_from(v ? std::optional<std::string_view>(v) : std::nullopt);
}

}  // namespace app
