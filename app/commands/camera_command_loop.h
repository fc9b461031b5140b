#pragma once
// Applies camera commands, one at a time, on the event loop: to the camera,
// to the shared state (exactly one StateStore::modify per command) and, for
// recording, tracking-data saving and a new tracker configuration, to
// frame_process_thread through the frame queue.
//
//   boost::asio::co_spawn(ioc, camera_command_loop(std::move(cam_args_rx), std::move(ctx)), detached);
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "app/frames/frame_msg.h"
#include "app/frames/recording_name.h"
#include "camera/camera.h"
#include "common/channel.h"
#include "wire/cam_arg.h"

namespace app {

struct CameraCommandContext {
  // Used only on the event-loop thread.
  std::shared_ptr<camera::Camera> camera;
  std::shared_ptr<StateStore> store;
  q2::Sender<Msg> msg_tx;
  // Names new movies; tests set a fixed time.
  std::function<std::tm()> local_time = local_time_now;
  // The "on" of each switch that the shared state stands for; renewed and
  // withdrawn under the state lock.
  SwitchClaim recording{};
  SwitchClaim saving_tracking{};
};

// The camera and state part of one command; returns the message the frame
// thread must get, if any, which the caller hands over after the state lock
// has been released. A refused camera setting or movie-name template is
// logged and leaves the state as it was.
std::optional<Msg> apply_camera_command(CameraCommandContext& ctx, wire::CamArg cmd);

// apply_camera_command, then the hand-over of its message. With room in the
// frame queue it is queued at once; when the queue is full this task waits
// for room (the event loop stays free, and the commands behind it wait, so
// messages keep the order of their commands). A frame queue whose receiver
// is gone means frame_process_thread has failed: the process stops with
// "send <message>: sending on a closed channel".
boost::asio::awaitable<void> handle_camera_command(CameraCommandContext& ctx, wire::CamArg cmd);

// Takes commands until every sender of the camera-command queue is gone.
boost::asio::awaitable<void> camera_command_loop(q2::Receiver<wire::CamArg> rx, CameraCommandContext ctx);

}  // namespace app
