#pragma once
// The measured frame rate: frames per second between the first frames of
// consecutive windows of at least 100 frame numbers (frame numbers count
// every grab, so frames lost on the way still count).
#include <cstdint>
#include <optional>

#include "camera-interface/camera_frame.h"

namespace tarsio {

inline constexpr uint64_t kRateWindowFrames = 100;

class FrameRateMeter {
 public:
  // The new rate when this frame closes a window, else nullopt. A window
  // whose elapsed time is not positive (clock stepped back) or does not fit
  // in signed 64-bit nanoseconds starts a new window and gives no rate.
  std::optional<double> update(uint64_t frame_number, ci2::Timestamp host_time);

 private:
  bool have_ref_ = false;
  uint64_t ref_number_ = 0;
  ci2::Timestamp ref_time_{};
};

}  // namespace tarsio
