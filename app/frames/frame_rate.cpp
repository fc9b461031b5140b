/*
 * Turns frame numbers and host times into a rate: the first call only sets a reference, and each
 * later call at least 100 numbers past it measures against it, then becomes the new reference.
 */
#include "app/frames/frame_rate.h"

namespace app {

std::optional<double> FrameRateMeter::update(uint64_t n, camera::Timestamp t) {
  if (!have_ref_) {
    have_ref_ = true;
    ref_number_ = n;
    ref_time_ = t;
    return std::nullopt;
  }
  const uint64_t d = n - ref_number_;  // wraps, like the camera's counter
  if (d < kRateWindowFrames) return std::nullopt;
  int64_t elapsed_ns = 0;
  const bool fits =
      !__builtin_sub_overflow(t.time_since_epoch().count(), ref_time_.time_since_epoch().count(), &elapsed_ns);
  ref_number_ = n;
  ref_time_ = t;
  if (!fits || elapsed_ns <= 0) return std::nullopt;
  // Example: 100 numbers over 2,000,000,000 ns give 100 / 2e9 * 1e9 = 50 frames per second.
  return static_cast<double>(d) / static_cast<double>(elapsed_ns) * 1e9;
}

}  // namespace app
