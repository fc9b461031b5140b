#pragma once
// The frame pump: a task on the event loop that moves every frame of the
// camera's stream onto the frame queue without ever waiting for room.
//
//   boost::asio::co_spawn(ioc, frame_stream_handler(camera->frames(), msg_tx), detached);
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "camera/frame_stream.h"
#include "common/channel.h"
#include "app/frames/frame_msg.h"

namespace app {

// Runs until the stream ends. A failed grab is skipped with a warning; a
// frame that finds the queue full is dropped with a (rate-limited) warning,
// one that finds it closed is dropped silently (the frame thread has ended).
// Any other stream error writes "ci2err: <error>" on standard error and asks
// for the orderly end of the process with status 1.
boost::asio::awaitable<void> frame_stream_handler(std::unique_ptr<camera::FrameStream> stream, q2::Sender<Msg> msg_tx);

}  // namespace app
