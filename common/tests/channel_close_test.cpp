#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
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
