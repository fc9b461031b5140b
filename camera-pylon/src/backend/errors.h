#pragma once
// How binding errors reach the camera interface: a Msg with "pylon error "
// and the binding error's debug text, e.g.
// pylon error Error(NameNotFound, State { next_error: None, backtrace: None }).
#include "camera-pylon/sdk/error.h"
#include "camera/camera_error.h"

namespace camera_pylon::detail {

inline constexpr const char* kTarget = "ci2_pylon";

camera::CameraError camera_error(const sdk::PylonError& e);

template <class T>
camera::CamResult<T> cam(sdk::PylonResult<T> r) {
  if (!r.ok()) return q2::Err(camera_error(r.error()));
  return std::move(r).value();
}

}  // namespace camera_pylon::detail
