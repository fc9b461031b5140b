#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <thread>

#include "common/channel.h"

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

}  // namespace
