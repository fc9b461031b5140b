// GCC 12 reports the message variant inside Sender<Msg>::try_send's refusal
// path as maybe uninitialised here (a false alarm; the same call elsewhere
// compiles clean). The warning is reported in the queue's template, which
// this file instantiates, so it is silenced for the headers that bring the
// template in, not for this file's own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "app/frames/frame_pump.h"
#pragma GCC diagnostic pop

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <string>
#include <variant>

#include "app/log_target.h"
#include "app/loop/process_exit.h"
#include "common/drop_warning.h"
#include "common/log.h"
#include "common/wake_signal.h"

namespace app {
namespace {

void warn_dropped(uint64_t n) {
  if (n) Q2_WARN(kTarget, "frame queue full: {} frame(s) dropped", n);
}

// Never waits. A frame that would pass either bound of the queue is dropped.
void hand_over(FrameQueueSender& queue, camera::CameraFrame&& frame, q2::DropWarning& full_drops) {
  q2::ByteCharge charge;
  if (queue.bytes) {
    charge = q2::ByteBudget::charge(queue.bytes, frame.image_data.capacity());
    if (!charge) return warn_dropped(full_drops.count());
  }
  auto sent = queue.tx.try_send(Msg(Msg::Frame{std::move(frame), std::move(charge)}));
  if (sent.ok()) return warn_dropped(full_drops.overdue());
  // Closed: the frame thread has ended and the process with it.
  if (sent.error().is_full()) warn_dropped(full_drops.count());
}

}  // namespace

namespace detail {
// Frames dropped since the last warning line are reported when the pump
// ends, however it ends (its loop may be destroyed with it suspended). Named
// outside the anonymous namespace: it lives in the coroutine's frame.
struct ReportDropsAtEnd {
  q2::DropWarning& drops;
  ~ReportDropsAtEnd() { warn_dropped(drops.take_pending()); }
};
}  // namespace detail

boost::asio::awaitable<void> frame_stream_handler(std::unique_ptr<camera::FrameStream> stream, FrameQueueSender queue) {
  const auto executor = co_await boost::asio::this_coro::executor;
  q2::WakeSignal wake(executor);
  q2::DropWarning full_drops;
  const detail::ReportDropsAtEnd report_at_end{full_drops};
  size_t in_a_row = 0;
  for (;;) {
    camera::FramePoll p = stream->poll(wake.waker());
    if (auto* frame = std::get_if<camera::CameraFrame>(&p)) {
      Q2_TRACE(kTarget, "  got frame {}: {}x{}", frame->host_frame_number, frame->roi.width, frame->roi.height);
      hand_over(queue, std::move(*frame), full_drops);
      // The loop's other work (HTTP above all) gets its turn; the frames
      // still ready wait in the camera's buffers meanwhile.
      if (++in_a_row == kFramesPerTurn) {
        in_a_row = 0;
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
      }
      continue;
    }
    in_a_row = 0;
    if (std::holds_alternative<camera::NotReady>(p)) {
      co_await wake.async_wait(boost::asio::use_awaitable);
      continue;
    }
    if (std::holds_alternative<camera::StreamEnd>(p)) co_return;
    const auto& err = std::get<camera::CameraError>(p);
    if (err.kind().is<camera::CameraErrorKind::SingleFrameError>()) {
      Q2_WARN(kTarget, "ignoring SingleFrameError");
      continue;
    }
    const std::string line = "ci2err: " + err.display() + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    request_shutdown(1);
    co_return;
  }
}

}  // namespace app
