#pragma once
// The state of one opened camera, shared by the camera and its frame
// streams (lent out exclusively for each operation).
#include <cstdint>
#include <memory>
#include <optional>

#include "borrow.h"
#include "camera-pylon/readiness/readiness_thread.h"
#include "camera-pylon/sdk/handles.h"
#include "common/buffer_pool.h"
#include "session.h"

namespace camera_pylon::detail {

struct PylonCameraState {
  PylonCameraState(std::shared_ptr<PylonSession> s, sdk::PylonDevice d) : session(std::move(s)), device(std::move(d)) {}
  // Stops a running acquisition, ends the readiness thread, closes the
  // device, and lets go of the session (the SDK shuts down when this was
  // its last holder).
  ~PylonCameraState();
  PylonCameraState(const PylonCameraState&) = delete;
  PylonCameraState& operator=(const PylonCameraState&) = delete;

  std::shared_ptr<PylonSession> session;
  sdk::PylonDevice device;
  // host_frame_number of the next frame; never reset.
  uint64_t frame_counter = 0;
  // The frames' pixel buffers, back from the consumers for the next grabs.
  std::shared_ptr<q2::BufferPool> frame_buffers = q2::BufferPool::create();
  // Present while acquisition runs.
  std::optional<sdk::StreamGrabber> grabber;
  // The wait object of the last start.
  std::optional<sdk::WaitObjectHandle> wait_object;
  // Waits for frames for the polling task; started by the first poll that
  // finds none, ended when acquisition stops.
  std::unique_ptr<readiness::ReadinessThread> readiness;
  BorrowFlag borrow;
};

}  // namespace camera_pylon::detail
