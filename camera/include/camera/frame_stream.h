#pragma once
// A stream of frames for a task on the event loop. `poll` never blocks; a
// NotReady answer promises a wake (see common/wake_signal.h for the loop side):
//
//   q2::WakeSignal wake(co_await boost::asio::this_coro::executor);
//   for (;;) {
//     camera::FramePoll p = stream->poll(wake.waker());
//     if (auto* f = std::get_if<camera::CameraFrame>(&p)) { ...; continue; }
//     if (std::holds_alternative<camera::NotReady>(p)) {
//       co_await wake.async_wait(boost::asio::use_awaitable);
//       continue;
//     }
//     ...  // CameraError: poll again or give up; StreamEnd: done
//   }
#include <variant>

#include "camera/camera_error.h"
#include "camera/camera_frame.h"
#include "common/waker.h"

namespace camera {

// No frame now; the stream calls the waker given to this poll when a frame
// may be ready.
struct NotReady {
  bool operator==(const NotReady&) const = default;
};
// The stream is exhausted (bounded streams only); every later poll says so too.
struct StreamEnd {
  bool operator==(const StreamEnd&) const = default;
};

// A frame, an error (the stream can be polled again afterwards), not ready,
// or the end.
using FramePoll = std::variant<CameraFrame, CameraError, NotReady, StreamEnd>;

class FrameStream {
 public:
  virtual ~FrameStream() = default;
  // Called only from the task that owns the stream. When the answer is
  // NotReady, `waker` (or a waker of an earlier poll that will_wake the same
  // target) is called once a frame may be ready.
  virtual FramePoll poll(const q2::Waker& waker) = 0;
};

}  // namespace camera
