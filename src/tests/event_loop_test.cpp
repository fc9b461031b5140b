#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <gtest/gtest.h>

#include <boost/asio/use_awaitable.hpp>
#include <vector>

#include "common/channel.h"
#include "tarsio/event_loop.h"

namespace {

using tarsio::EventLoop;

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
    loop.spawn("first", forward(std::move(a_rx), b_tx, &refused), [a_closer] { a_closer.close(); },
               EventLoop::Stage::Callbacks);
    loop.spawn("second", forward(std::move(b_rx), frames_tx, &refused), [b_closer] { b_closer.close(); },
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

}  // namespace
