#include "errors.h"

namespace ci2_pylon::detail {

ci2::CameraError camera_error(const pylon::PylonError& e) { return ci2::CameraError("pylon error " + e.debug()); }

}  // namespace ci2_pylon::detail
