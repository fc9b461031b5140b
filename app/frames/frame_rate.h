#pragma once
// The measured frame rate: frames per second between the first frames of
// consecutive windows of at least 100 frame numbers (frame numbers count
// every grab, so frames lost on the way still count).
#include <cstdint>
#include <optional>

#include "camera/camera_frame.h"

namespace app {

inline constexpr uint64_t kRateWindowFrames = 100;

class FrameRateMeter {
 public:
  // The new rate when this frame closes a window, else nullopt. A window
  // whose elapsed time is not positive (clock stepped back) or does not fit
  // in signed 64-bit nanoseconds starts a new window and gives no rate.
  std::optional<double> update(uint64_t frame_number, camera::Timestamp host_time);

 private:
  bool have_ref_ = false;
  uint64_t ref_number_ = 0;
  camera::Timestamp ref_time_{};
};

}  // namespace app
