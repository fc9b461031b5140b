#pragma once
// The browser-callback dispatcher: a task on the event loop that takes each
// callback the HTTP service received and routes it by name:
//   "to_camera"          the camera command, onto the camera-command queue
//   "firehose_callback"  the acknowledgement of a live picture, stamped with
//                        its receipt time, onto the live view's queue
//   "reset_background"   ResetBackground onto the frame queue
// Anything else, or arguments that do not decode, is logged and dropped.
// Nothing here ever waits on the event loop: a full camera-command or frame
// queue keeps the message in its own order until there is room.
//
//   co_spawn(ioc, browser_callback_loop(std::move(callbacks_rx), std::move(routes)), detached);
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/frames/frame_msg.h"
#include "common/channel.h"
#include "live-view/firehose_callback.h"
#include "ui-server/callback.h"
#include "wire/cam_arg.h"

namespace app {

// Where callbacks go; the dispatcher owns these senders for the whole run.
struct BrowserCallbackRoutes {
  q2::Sender<wire::CamArg> cam_args_tx;
  q2::Sender<live_view::FirehoseCallback> firehose_callback_tx;
  q2::Sender<Msg> msg_tx;
};

// Routes one callback. `ex` is the event loop's executor, on which a
// hand-over that had to wait for room completes. A queue whose receiver is
// gone while serving is an internal fault: the process stops with
// "cam_args_tx send error: ...", the queue's error text, or "fail send
// reset_background". Once the orderly end has begun (shutdown_started) such
// a message is dropped with a debug line: the run is ending.
void handle_browser_callback(ui_server::BrowserCallback cb, BrowserCallbackRoutes& routes,
                             const boost::asio::any_io_executor& ex);

// Handles callbacks one after another until every sender of the callback
// queue is gone.
boost::asio::awaitable<void> browser_callback_loop(q2::Receiver<ui_server::BrowserCallback> rx,
                                                   BrowserCallbackRoutes routes);

}  // namespace app
