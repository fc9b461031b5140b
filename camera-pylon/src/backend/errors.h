#pragma once
// How binding errors reach the camera interface: a Msg with "pylon error "
// and the binding error's debug text, e.g.
// pylon error Error(NameNotFound, State { next_error: None, backtrace: None }).
#include "camera-interface/camera_error.h"
#include "pylon/error.h"

namespace ci2_pylon::detail {

inline constexpr const char* kTarget = "ci2_pylon";

ci2::CameraError camera_error(const pylon::PylonError& e);

template <class T>
ci2::CamResult<T> cam(pylon::PylonResult<T> r) {
  if (!r.ok()) return q2::Err(camera_error(r.error()));
  return std::move(r).value();
}

}  // namespace ci2_pylon::detail
