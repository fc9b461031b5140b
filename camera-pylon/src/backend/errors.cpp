/*
 * Prefixes a binding error's debug text to form the camera error.
 */
#include "errors.h"

namespace camera_pylon::detail {

camera::CameraError camera_error(const sdk::PylonError& e) { return camera::CameraError("pylon error " + e.debug()); }

}  // namespace camera_pylon::detail
