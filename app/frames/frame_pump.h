#pragma once
// The frame pump: a task on the event loop that moves every frame of the
// camera's stream onto the frame queue without ever waiting for room.
//
//   boost::asio::co_spawn(ioc, frame_stream_handler(camera->frames(), msg_tx), detached);
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>

#include "app/frames/frame_msg.h"
#include "camera/frame_stream.h"
#include "common/byte_budget.h"
#include "common/channel.h"

namespace app {

// The pump's end of the frame queue: the sender, and the bound in bytes on
// the frames waiting in it (none: only the bound in messages).
struct FrameQueueSender {
  FrameQueueSender(q2::Sender<Msg> t, std::shared_ptr<q2::ByteBudget> b = nullptr)
      : tx(std::move(t)), bytes(std::move(b)) {}
  q2::Sender<Msg> tx;
  std::shared_ptr<q2::ByteBudget> bytes;
};

// Frames handed over one after another before the pump lets the event
// loop's other tasks run.
inline constexpr size_t kFramesPerTurn = 16;

// Runs until the stream ends. A failed grab is skipped with a warning; a
// frame that finds the queue full (in messages or in bytes) is dropped with
// a (rate-limited) warning, one that finds it closed is dropped silently
// (the frame thread has ended). After kFramesPerTurn frames in a row the
// pump yields to the loop, so a camera that always has a frame ready does
// not starve the loop's other tasks. Any other stream error writes
// "ci2err: <error>" on standard error and asks for the orderly end of the
// process with status 1.
boost::asio::awaitable<void> frame_stream_handler(std::unique_ptr<camera::FrameStream> stream, FrameQueueSender queue);

}  // namespace app
