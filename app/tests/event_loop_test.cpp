#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/browser_callback_loop.h"
#include "app/loop/event_loop.h"
#include "common/asio_channel.h"
#include "common/log.h"

namespace {

using app::EventLoop;
using app::Msg;
using wire::CamArg;

// Forwards every value of `in` to `out` until `in` closes; the sender it
// holds is released only when it ends.
boost::asio::awaitable<void> forward(q2::Receiver<int> in, q2::Sender<int> out, std::vector<int>* refused) {
  while (auto v = co_await in.async_recv(boost::asio::use_awaitable)) {
    if (!out.try_send(*v).ok()) refused->push_back(*v);
  }
}

// Tasks wait on queues whose other senders live elsewhere (the tracker, the
// HTTP service): only closing their receivers ends them, and only then is
// the frame queue they feed released. The stages keep the chain in order:
// what the first stage forwards on its way out still finds the second open.
TEST(EventLoop, FinishEndsTasksStageByStageAndReleasesTheirSenders) {
  auto [a_tx, a_rx] = q2::make_unbounded<int>();
  auto [b_tx, b_rx] = q2::make_unbounded<int>();
  auto [frames_tx, frames_rx] = q2::make_unbounded<int>();
  std::vector<int> refused;
  {
    EventLoop loop;
    auto a_closer = a_rx.closer();
    auto b_closer = b_rx.closer();
    loop.spawn(
        "first", forward(std::move(a_rx), b_tx, &refused), [a_closer] { a_closer.close(); },
        EventLoop::Stage::Callbacks);
    loop.spawn(
        "second", forward(std::move(b_rx), frames_tx, &refused), [b_closer] { b_closer.close(); },
        EventLoop::Stage::Commands);
    frames_tx = q2::Sender<int>();
    // Values still queued when the end begins: they must get through.
    ASSERT_TRUE(a_tx.try_send(1).ok());
    ASSERT_TRUE(a_tx.try_send(2).ok());
    loop.finish();
  }
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(frames_rx.recv(), 1);
  EXPECT_EQ(frames_rx.recv(), 2);
  // Every sender of the frame queue is gone although a_tx and b_tx live on.
  q2::RecvStatus status;
  EXPECT_EQ(frames_rx.recv_for(std::chrono::milliseconds(100), &status), std::nullopt);
  EXPECT_EQ(status, q2::RecvStatus::Closed);
}

// Waits on `rx` until it is closed.
boost::asio::awaitable<void> idle(q2::Receiver<int> rx) {
  while (auto v = co_await rx.async_recv(boost::asio::use_awaitable)) {
  }
}

// A burst of callbacks meets full queues right before the end: the
// dispatcher's hand-overs wait for room. Those to the camera-command queue
// are refused when that queue closes at its stage; those to the frame queue
// are taken by the frame thread only after the loop has gone. Neither ends
// the process, neither reaches the loop once it is gone, and the frame
// messages still arrive in order.
TEST(EventLoop, HandOversStillWaitingAtTheEndGoQuietly) {
  auto [cam_tx, cam_rx] = q2::make_bounded<wire::CamArg>(1);
  auto [msg_tx, msg_rx] = q2::make_bounded<Msg>(2);
  auto [ack_tx, ack_rx] = q2::make_unbounded<live_view::FirehoseCallback>();
  auto [callbacks_tx, callbacks_rx] = q2::make_bounded<ui_server::BrowserCallback>(20);
  ASSERT_TRUE(cam_tx.try_send(wire::CamArg::DoQuit{}).ok());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(msg_tx.try_send(Msg(Msg::StopFMF{})).ok());
  for (int i = 0; i < 5; ++i) {
    auto key = ui_server::ClientKey::new_random();
    ASSERT_TRUE(callbacks_tx.try_send({"to_camera", nlohmann::json{{"SetGain", i}}, key}).ok());
    ASSERT_TRUE(callbacks_tx.try_send({"reset_background", nullptr, key}).ok());
  }
  q2::log::Capture cap;
  {
    EventLoop loop;
    auto callbacks_closer = callbacks_rx.closer();
    loop.spawn(
        "browser_callback_loop",
        app::browser_callback_loop(std::move(callbacks_rx),
                                   app::BrowserCallbackRoutes{std::move(cam_tx), std::move(ack_tx), msg_tx}),
        [callbacks_closer] { callbacks_closer.close(); }, EventLoop::Stage::Callbacks);
    // The camera-command task ends at its stage; its queue closes with it.
    auto [idle_tx, idle_rx] = q2::make_unbounded<int>();
    auto idle_closer = idle_rx.closer();
    loop.spawn(
        "camera_command_loop", idle(std::move(idle_rx)),
        [idle_closer, &cam_rx] {
          idle_closer.close();
          cam_rx.close();
        },
        EventLoop::Stage::Commands);
    msg_tx = q2::Sender<Msg>();
    loop.finish();
  }
  // The frame thread drains its queue after the loop has gone.
  std::vector<std::string> taken;
  std::thread([&] {
    while (auto m = msg_rx.recv()) taken.emplace_back(m->name());
  }).join();
  EXPECT_EQ(taken, (std::vector<std::string>{"StopFMF", "StopFMF", "ResetBackground", "ResetBackground",
                                             "ResetBackground", "ResetBackground", "ResetBackground"}));
  for (const auto& r : cap.records()) EXPECT_NE(r.level, q2::log::Level::Error) << r.message;
}

// Posts itself again and again, and counts its turns: work that never runs
// dry, as the frame pump's when the camera is faster than the loop.
boost::asio::awaitable<void> busy(std::shared_ptr<std::atomic<uint64_t>> turns) {
  auto executor = co_await boost::asio::this_coro::executor;
  for (;;) {
    ++*turns;
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
  }
}

// Each stage of the end waits for its tasks at most its limit, looked at
// between handlers: a task that ignores its closing and keeps the loop busy,
// beside other work that keeps arriving, holds the end no longer than that.
TEST(EventLoop, EachStageEndsByItsLimitWhileWorkKeepsArriving) {
  auto turns = std::make_shared<std::atomic<uint64_t>>(0);
  q2::log::Capture cap;
  EventLoop loop;
  loop.spawn(
      "busy", busy(turns), [] {}, EventLoop::Stage::Callbacks);
  boost::asio::co_spawn(loop.io(), busy(turns), boost::asio::detached);
  const auto begin = std::chrono::steady_clock::now();
  loop.finish();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GT(turns->load(), 1000u);
  EXPECT_GE(took, std::chrono::milliseconds(1900));  // the stage's limit
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  std::vector<std::string> warnings;
  for (const auto& r : cap.records())
    if (r.level == q2::log::Level::Warn) warnings.push_back(r.message);
  EXPECT_EQ(warnings, std::vector<std::string>{"task busy did not end"});
}

}  // namespace
