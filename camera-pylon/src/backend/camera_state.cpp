#include "camera_state.h"

#include "acquisition.h"
#include "camera-pylon/sdk/session.h"
#include "common/log.h"
#include "errors.h"

namespace camera_pylon::detail {

PylonCameraState::~PylonCameraState() {
  // The SDK must not write into buffers that are about to be freed.
  if (grabber) {
    auto stopped = stop_acquisition(*this);
    if (!stopped.ok()) {
      Q2_WARN(kTarget, "stopping acquisition of a released camera failed: {}", stopped.error().debug());
      abandon_grab(*grabber);
    }
  }
  readiness.reset();
  grabber.reset();
  auto closed = sdk::IPylonDevice_close(device);
  if (!closed.ok()) Q2_DEBUG(kTarget, "closing a released camera failed: {}", closed.error().debug());
}

}  // namespace camera_pylon::detail
