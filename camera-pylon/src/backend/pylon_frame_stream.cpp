/*
 * Implements the stream's poll, which never waits: each poll tries a grab with a zero timeout and
 * returns the frame if one is there. On a timeout it starts, on first need, a readiness thread on
 * the descriptor of the SDK wait object, hands it the poller's waker and returns NotReady. The
 * thread is kept in the shared camera state, so every stream of one camera reuses it. A wait error
 * the thread records is reported on the next poll.
 */
#include "pylon_frame_stream.h"

#include "camera-pylon/sdk/grabber.h"
#include "errors.h"
#include "grab.h"

namespace camera_pylon::detail {
namespace {

// Makes sure a readiness thread waits on the current wait object.
camera::CamStatus ensure_readiness(PylonCameraState& s) {
  if (s.readiness) return {};
  // Without a wait object there is no descriptor to wait on, so the poll fails rather than
  // returning NotReady.
  if (!s.wait_object) return q2::Err(camera::CameraError("Expected wait object. Have you started streaming?"));
  Q2_TRY(int32_t fd, cam(sdk::WaitObject_get_fd(*s.wait_object)));
  auto started = readiness::ReadinessThread::start(fd);
  if (!started.ok())
    return q2::Err(camera::CameraError("cannot start the camera readiness thread: " + started.error().display()));
  s.readiness = std::move(started).value();
  return {};
}

}  // namespace

camera::FramePoll PylonFrameStream::poll(const q2::Waker& waker) {
  // The limit is checked before the borrow is taken, so a finished stream never touches the
  // device.
  if (limit_ && count_ >= *limit_) return camera::StreamEnd{};
  auto lent = state_->borrow.exclusive();
  PylonCameraState& s = *state_;
  if (s.readiness) {
    if (auto failed = s.readiness->take_error())
      return camera::CameraError("camera readiness wait failed: " + failed->display());
  }
  auto grabbed = grab_next_frame(s, 0);
  if (grabbed.ok()) {
    ++count_;
    return std::move(grabbed).value();
  }
  // Only a timeout leads to waiting; any other grab error is returned as it is, and the frame
  // count stays unchanged.
  if (!grabbed.error().kind().is<camera::CameraErrorKind::Timeout>()) return std::move(grabbed).error();
  auto ready = ensure_readiness(s);
  if (!ready.ok()) return std::move(ready).error();
  // A false return means the thread no longer takes requests, so the waker could never be woken.
  if (!s.readiness->request(waker)) return camera::CameraError("the camera readiness thread has ended");
  return camera::NotReady{};
}

}  // namespace camera_pylon::detail
