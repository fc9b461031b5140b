#pragma once
// Starting and stopping acquisition with ten registered buffers.
#include "camera_state.h"
#include "pylon/error.h"

namespace ci2_pylon::detail {

inline constexpr int kBufferCount = 10;

// Environment: STRIX_BIN_PIXELS (binning, written before the payload size
// is read) and STRIX_PYLON_ENABLE_RESEND. A failed start undoes what it did
// on the grabber: buffers are deregistered before they are freed.
pylon::PylonStatus start_acquisition(PylonCameraState& s);
// Nothing to do when not started. On failure the grabber stays.
pylon::PylonStatus stop_acquisition(PylonCameraState& s);

}  // namespace ci2_pylon::detail
