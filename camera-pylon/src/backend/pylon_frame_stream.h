#pragma once
// The frame stream of a camera: polls never wait; when no frame is there,
// the camera's readiness thread wakes the polling task once one may be.
#include <cstddef>
#include <memory>
#include <optional>

#include "camera/frame_stream.h"
#include "camera_state.h"

namespace camera_pylon::detail {

class PylonFrameStream final : public camera::FrameStream {
 public:
  PylonFrameStream(std::shared_ptr<PylonCameraState> state, std::optional<size_t> limit)
      : state_(std::move(state)), limit_(limit) {}
  camera::FramePoll poll(const q2::Waker& waker) override;

 private:
  std::shared_ptr<PylonCameraState> state_;
  std::optional<size_t> limit_;
  size_t count_ = 0;
};

}  // namespace camera_pylon::detail
