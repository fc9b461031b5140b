#pragma once
// A stream of frames for a task on the event loop. `poll` never blocks:
//
//   auto [wake_tx, wake_rx] = q2::make_bounded<q2::Unit>(1);
//   ci2::Waker waker = ci2::channel_waker(wake_tx);   // channel_waker.h
//   for (;;) {
//     ci2::FramePoll p = stream->poll(waker);
//     if (auto* f = std::get_if<ci2::CameraFrame>(&p)) { ...; continue; }
//     if (std::holds_alternative<ci2::NotReady>(p)) {
//       co_await wake_rx.async_recv(boost::asio::use_awaitable);
//       continue;
//     }
//     ...
//   }
#include <variant>

#include "camera-interface/camera_error.h"
#include "camera-interface/camera_frame.h"
#include "camera-interface/waker.h"

namespace ci2 {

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
  virtual FramePoll poll(const Waker& waker) = 0;
};

}  // namespace ci2
