/*
 * Polls a camera's frame stream without blocking: a frame already available is returned, otherwise
 * a readiness thread is started on the wait object's file descriptor and given the waker, so the
 * task is woken when the wait object signals.
 */
#include "frame_stream.h"

#include "errors.h"
#include "grab.h"
#include "pylon/grabber.h"

namespace ci2_pylon::detail {
namespace {

// Makes sure a readiness thread waits on the current wait object.
ci2::CamStatus ensure_readiness(PylonCameraState& s) {
  if (s.readiness) return {};
  if (!s.wait_object) return q2::Err(ci2::CameraError("Expected wait object. Have you started streaming?"));
  Q2_TRY(int32_t fd, cam(pylon::WaitObject_get_fd(*s.wait_object)));
  auto started = readiness::ReadinessThread::start(fd);
  if (!started.ok())
    return q2::Err(ci2::CameraError("cannot start the camera readiness thread: " + started.error().display()));
  s.readiness = std::move(started).value();
  return {};
}

}  // namespace

ci2::FramePoll PylonFrameStream::poll(const q2::Waker& waker) {
  // Checked before borrowing; count_ grows only on delivered frames, so errors never use up the
  // limit.
  if (limit_ && count_ >= *limit_) return ci2::StreamEnd{};
  auto lent = state_->borrow.exclusive();
  PylonCameraState& s = *state_;
  if (s.readiness) {
    if (auto failed = s.readiness->take_error())
      return ci2::CameraError("camera readiness wait failed: " + failed->display());
  }
  // A zero timeout keeps the grab from blocking the polling task.
  auto grabbed = grab_next_frame(s, 0);
  if (grabbed.ok()) {
    ++count_;
    return std::move(grabbed).value();
  }
  if (!grabbed.error().kind().is<ci2::CameraErrorKind::Timeout>()) return std::move(grabbed).error();
  auto ready = ensure_readiness(s);
  if (!ready.ok()) return std::move(ready).error();
  if (!s.readiness->request(waker)) return ci2::CameraError("the camera readiness thread has ended");
  return ci2::NotReady{};
}

}  // namespace ci2_pylon::detail
