#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/asio_channel.h"

namespace {

// Closing a receiver ends a task that waits on it, also from another thread.
TEST(ChannelClose, ExplicitCloseCompletesPendingAsyncRecv) {
  boost::asio::io_context io;
  auto [tx, rx] = q2::make_bounded<int>(2);
  std::optional<std::optional<int>> got;
  rx.async_recv(boost::asio::bind_executor(io, [&](std::optional<int> v) { got = v; }));
  io.poll();
  EXPECT_FALSE(got);
  std::thread([&] { rx.close(); }).join();
  io.run();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_TRUE(tx.try_send(1).error().is_closed());
}

// The closer reaches a receiver that a task owns, and does nothing once the
// queue is gone.
TEST(ChannelClose, CloserEndsTheOwnersWaitAndOutlivesTheQueue) {
  boost::asio::io_context io;
  auto [tx, rx] = q2::make_bounded<int>(2);
  auto closer = rx.closer();
  ASSERT_TRUE(tx.try_send(7).ok());
  std::vector<std::optional<int>> got;
  std::function<void()> next;
  auto owned = std::make_shared<q2::Receiver<int>>(std::move(rx));
  next = [&] {
    owned->async_recv(boost::asio::bind_executor(io, [&](std::optional<int> v) {
      got.push_back(v);
      if (v) next();
    }));
  };
  next();
  io.poll();
  ASSERT_EQ(got.size(), 1u);
  closer.close();
  io.run();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[1], std::nullopt);
  EXPECT_TRUE(tx.try_send(1).error().is_closed());
  owned.reset();
  tx = q2::Sender<int>();
  closer.close();  // nothing left to close
}

TEST(ChannelClose, DestroyedReceiverAbandonsItsWait) {
  boost::asio::io_context io;
  auto [tx, rx] = q2::make_bounded<int>(2);
  bool called = false;
  {
    auto owned = std::move(rx);
    owned.async_recv(boost::asio::bind_executor(io, [&](std::optional<int>) { called = true; }));
  }
  io.run();
  EXPECT_FALSE(called);
  EXPECT_TRUE(tx.try_send(1).error().is_closed());
}

// Waits still pending when their loop goes are dropped with it: their
// handlers, and the tasks they would resume, are released with the loop,
// and a thread that takes or sends a value afterwards reaches nothing of
// it. A value whose send was waiting enters the queue in its turn; a value
// sent to a receiver whose wait went with the loop stays queued.
TEST(ChannelClose, PendingWaitsGoWithTheirLoop) {
  auto [tx, rx] = q2::make_bounded<int>(1);
  auto [tx2, rx2] = q2::make_bounded<int>(1);
  ASSERT_TRUE(tx.try_send(0).ok());  // full: sends wait
  auto handlers_alive = std::make_shared<int>(0);
  auto task_alive = std::make_shared<int>(0);
  {
    boost::asio::io_context io;
    tx.async_send(1, boost::asio::bind_executor(io, [token = handlers_alive](bool) {
                    ADD_FAILURE() << "send completed after its loop was destroyed";
                  }));
    rx2.async_recv(boost::asio::bind_executor(io, [token = handlers_alive](std::optional<int>) {
      ADD_FAILURE() << "receive completed after its loop was destroyed";
    }));
    boost::asio::co_spawn(
        io,
        [&tx = tx, token = task_alive]() -> boost::asio::awaitable<void> {
          co_await tx.async_send(2, boost::asio::use_awaitable);
          ADD_FAILURE() << "task resumed after its loop was destroyed";
        },
        boost::asio::detached);
    io.poll();
  }
  ASSERT_EQ(handlers_alive.use_count(), 1) << "a waiting handler outlived its loop";
  ASSERT_EQ(task_alive.use_count(), 1) << "the waiting task outlived its loop";
  std::vector<std::optional<int>> taken;
  std::thread([&] {
    for (int i = 0; i < 4; ++i) taken.push_back(rx.try_recv());
    EXPECT_TRUE(tx2.try_send(5).ok());
  }).join();
  EXPECT_EQ(taken, (std::vector<std::optional<int>>{0, 1, 2, std::nullopt}));
  EXPECT_EQ(rx2.try_recv(), 5);
}

}  // namespace
