// The waits between the frame thread, its tracker and the camera-command
// handler. The tracker (on the frame thread) passes the coordinating node's
// camera settings into the camera-command queue; the handler of that queue
// sends messages into the frame queue, which only the frame thread empties.
// With both queues full, none of them may end up waiting for the others in
// a circle.
#include <gtest/gtest.h>

#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "app/commands/camera_command_loop.h"
#include "camera/testing/fake_camera.h"
#include "camera/testing/test_frames.h"
#include "camera_command_test_time.h"
#include "common/asio_channel.h"
#include "common/testing/temp_dir.h"
#include "frame_thread_rig.h"
#include "tracker/config_yaml.h"

namespace {

using namespace std::chrono_literals;
using app::Msg;
using wire::CamArg;

constexpr uint32_t kW = 32;
constexpr uint32_t kH = 24;
constexpr size_t kFrameQueue = 8;
constexpr size_t kCommandQueue = 4;
constexpr auto kWait = 60s;  // generous: a loaded machine
constexpr double kNodeGain = 7.5;
constexpr int kParkedCommands = 50;

camera::CameraFrame cycle_frame(uint64_t n) {
  return camera::testing::make_frame(kW, kH, camera::PixelFormat::MONO8, 0, n);
}

// A camera command that the handler turns into a frame-queue message.
CamArg config_command() {
  return CamArg::CamArgSetExpConfig{tracker::serialize_tracking_config(tracker::TrackingConfig::default_config())};
}

template <class Done>
bool wait_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(WaitCycle, FullFrameAndCameraCommandQueuesLeaveEveryThreadGoing) {
  q2::testing::TempDir tmp{"q2-wait-cycle"};
  app::testing::TrackerLink link;
  app::testing::FrameThreadEnds ends;
  app::FrameThreadArgs args =
      app::testing::frame_thread_args(kW, kH, tmp.path() / "csv", app::kLiveFrameQueueCapacity, ends);
  // Small queues, so that a test can fill them.
  auto [msg_tx, msg_rx] = q2::make_bounded<Msg>(kFrameQueue);
  auto [cam_tx, cam_rx] = q2::make_bounded<CamArg>(kCommandQueue);
  args.msg_rx = std::move(msg_rx);
  args.cam_args_tx = cam_tx;  // the tracker's sender; cam_tx stands for the browsers
  auto barrier = args.start_barrier;

  wire::SharedState initial;
  initial.image_width = kW;
  initial.image_height = kH;
  auto store = std::make_shared<app::StateStore>(initial);
  auto cam = std::make_shared<camera::testing::FakeCameraState>();

  std::promise<void> built;
  app::FrameThreadEnv env;
  env.build_tracker = [&, build = link.builder()](std::string_view name, uint32_t w, uint32_t h,
                                                  tracker::TrackingConfig cfg, q2::Sender<CamArg> tx,
                                                  std::string_view version) {
    auto t = build(name, w, h, std::move(cfg), std::move(tx), version);
    built.set_value();
    return t;
  };
  env.local_time = app::test_time::at_19_45_12_on_13_december_2026;
  std::atomic<bool> frame_thread_ended{false};
  std::thread frame_thread([&, args = std::move(args), env = std::move(env)]() mutable {
    (void)app::frame_process_thread(std::move(args), std::move(env));
    frame_thread_ended = true;
  });

  // The frame thread waits at the start-up barrier: nothing empties the
  // frame queue yet. Fill it; the tracker's first command is a camera
  // setting of the coordinating node.
  ASSERT_EQ(built.get_future().wait_for(kWait), std::future_status::ready);
  ASSERT_TRUE(link.command(tracker::cmd::SetGainDb{kNodeGain}));
  ASSERT_TRUE(msg_tx.try_send(Msg(Msg::Store{store})).ok());
  uint64_t next = 1;
  while (msg_tx.try_send(Msg(Msg::Frame{cycle_frame(next)})).ok()) ++next;

  // The camera-command queue is full, and more browser commands wait for
  // room on the event loop: each slot the handler frees goes to the next of
  // them at once. The handler turns each command into a frame-queue message
  // and waits on the event loop whenever the frame queue is full.
  while (cam_tx.try_send(config_command()).ok()) {
  }
  auto ioc = std::make_unique<boost::asio::io_context>();
  app::CameraCommandContext ctx;
  ctx.camera = std::make_shared<camera::testing::FakeCamera>(cam);
  ctx.store = store;
  ctx.msg_tx = msg_tx;
  ctx.local_time = app::test_time::at_19_45_12_on_13_december_2026;
  boost::asio::co_spawn(*ioc, app::camera_command_loop(std::move(cam_rx), std::move(ctx)), boost::asio::detached);
  boost::asio::co_spawn(
      *ioc,
      [browsers = cam_tx]() mutable -> boost::asio::awaitable<void> {
        for (int i = 0; i < kParkedCommands; ++i)
          if (!co_await browsers.async_send(config_command(), boost::asio::use_awaitable)) co_return;
      },
      boost::asio::detached);
  auto work = boost::asio::make_work_guard(*ioc);
  std::thread event_loop([&] { ioc->run(); });

  // The frame thread starts with both queues full: its tracker takes the
  // setting on the first tracked frame and finds no room for it. Frames keep
  // coming; the setting has to reach the camera.
  barrier->arrive_and_wait();
  const bool reached = wait_until([&] {
    if (msg_tx.try_send(Msg(Msg::Frame{cycle_frame(next)})).ok()) ++next;
    return cam->settings().gain == kNodeGain;
  });
  EXPECT_TRUE(reached) << "the frame thread, the tracker and the camera-command handler wait for each other";
  EXPECT_FALSE(frame_thread_ended);

  // Stopping the event loop and dropping its task releases the command
  // queue's receiver, which also frees a frame thread stuck in a send.
  work.reset();
  ioc->stop();
  event_loop.join();
  ioc.reset();
  msg_tx.reset();
  frame_thread.join();
}

}  // namespace
