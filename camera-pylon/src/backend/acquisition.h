#pragma once
// Starting and stopping acquisition with ten registered buffers.
#include "camera-pylon/sdk/error.h"
#include "camera-pylon/sdk/handles.h"
#include "camera_state.h"

namespace camera_pylon::detail {

inline constexpr int kBufferCount = 10;

// Environment: STRIX_BIN_PIXELS (binning, written before the payload size
// is read) and STRIX_PYLON_ENABLE_RESEND. A failed start undoes what it did
// on the grabber: buffers are deregistered before they are freed.
sdk::PylonStatus start_acquisition(PylonCameraState& s);
// Nothing to do when not started. On failure the grabber stays.
sdk::PylonStatus stop_acquisition(PylonCameraState& s);

// How far a start got on a grabber.
struct StartProgress {
  bool opened = false;
  bool prepared = false;
  bool queued = false;
};
// Undoes what a start did on the grabber (it may be the grabber of a running
// acquisition, so only that), going on past failures: the grab cancelled,
// results released, buffers deregistered and taken back, the grab finished,
// the grabber closed.
void undo_start(sdk::StreamGrabber& g, const StartProgress& p);
// The same for a whole started grab, when stopping it properly failed.
void abandon_grab(sdk::StreamGrabber& g);

}  // namespace camera_pylon::detail
