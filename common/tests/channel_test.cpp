/*
 * Checks bounded and unbounded channels from blocking threads and from asio handlers. A failed
 * send hands back its value together with the reason. A receiver's close refuses new values but
 * still delivers queued ones. Dropping the last sender closes the channel. Waiting senders get
 * room in the order they started waiting.
 */
#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

#include "common/asio_channel.h"

namespace {

using namespace std::chrono_literals;

TEST(Channel, TrySendFullThenClosed) {
  auto [tx, rx] = q2::make_bounded<int>(2);
  EXPECT_TRUE(tx.try_send(1).ok());
  EXPECT_TRUE(tx.try_send(2).ok());
  // Capacity 2 holds 1 and 2, so 3 is refused and returned inside the error.
  auto full = tx.try_send(3);
  ASSERT_FALSE(full.ok());
  EXPECT_TRUE(full.error().is_full());
  EXPECT_EQ(full.error().value, 3);
  EXPECT_STREQ(full.error().display(), "sending on a full channel");
  rx.close();
  auto closed = tx.try_send(4);
  ASSERT_FALSE(closed.ok());
  EXPECT_TRUE(closed.error().is_closed());
  // Values queued before the close are still delivered.
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, ClosesWhenLastSenderGoes) {
  auto [tx, rx] = q2::make_unbounded<std::unique_ptr<int>>();
  // A copy of a sender counts as one more sender keeping the channel open.
  auto tx2 = tx;
  ASSERT_TRUE(tx.send(std::make_unique<int>(5)).ok());
  tx.reset();
  q2::RecvStatus st;
  EXPECT_EQ(**rx.try_recv(&st), 5);
  EXPECT_EQ(rx.try_recv(&st), std::nullopt);
  EXPECT_EQ(st, q2::RecvStatus::Empty);  // tx2 still alive
  tx2.reset();
  // Once the queue is empty and no sender is left, try_recv reports Closed rather than Empty.
  EXPECT_EQ(rx.try_recv(&st), std::nullopt);
  EXPECT_EQ(st, q2::RecvStatus::Closed);
}

TEST(Channel, BlockedSenderWokenOnClose) {
  auto [tx, rx] = q2::make_bounded<int>(1);
  ASSERT_TRUE(tx.send(1).ok());
  std::thread t([&tx = tx] {
    auto r = tx.send(2);  // blocks: queue full
    EXPECT_FALSE(r.ok());
  });
  // The sleep gives the thread time to block in send. If the close came first, the send would fail
  // all the same, so the check holds either way.
  std::this_thread::sleep_for(20ms);
  rx.close();
  t.join();
}

TEST(Channel, BlockedSenderProceedsWhenRoomAppears) {
  auto [tx, rx] = q2::make_bounded<int>(1);
  ASSERT_TRUE(tx.send(1).ok());
  std::thread t([&tx = tx] { EXPECT_TRUE(tx.send(2).ok()); });
  // Taking 1 makes room, which lets the blocked send of 2 finish.
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  t.join();
}

TEST(Channel, RecvForTimesOut) {
  auto [tx, rx] = q2::make_bounded<int>(1);
  q2::RecvStatus st;
  // Nothing arrives within 5 ms, and tx is still alive, so the wait ends as Empty, not Closed.
  EXPECT_EQ(rx.recv_for(5ms, &st), std::nullopt);
  EXPECT_EQ(st, q2::RecvStatus::Empty);
}

TEST(Channel, AsyncRecvFromThreadSender) {
  boost::asio::io_context io;
  auto [tx, rx] = q2::make_bounded<int>(4);
  std::vector<int> got;
  // The task keeps receiving until async_recv yields no value after the channel closes.
  boost::asio::co_spawn(
      io,
      [&rx = rx, &got]() -> boost::asio::awaitable<void> {
        while (auto v = co_await rx.async_recv(boost::asio::use_awaitable)) got.push_back(*v);
      },
      boost::asio::detached);
  std::thread t([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i).ok());
  });
  io.run();  // ends when the sender thread drops the last sender
  t.join();
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
}

TEST(Channel, AsyncSendWaitsForRoomInOrder) {
  boost::asio::io_context io;
  auto [tx, rx] = q2::make_bounded<int>(1);
  std::vector<bool> done;
  ASSERT_TRUE(tx.try_send(0).ok());
  // Both sends wait behind the queued 0. Their handlers run through io, so nothing completes until
  // the loop is polled.
  tx.async_send(1, boost::asio::bind_executor(io, [&](bool ok) { done.push_back(ok); }));
  tx.async_send(2, boost::asio::bind_executor(io, [&](bool ok) { done.push_back(ok); }));
  io.poll();
  EXPECT_TRUE(done.empty());
  // try_send may not jump the queue of waiting senders.
  EXPECT_TRUE(tx.try_send(9).error().is_full());
  // Taking 0 moves the first waiting value, 1, into the queue at once; only its handler waits for
  // the loop.
  EXPECT_EQ(rx.try_recv(), 0);
  EXPECT_EQ(rx.try_recv(), 1);
  io.poll();
  EXPECT_EQ(done.size(), 2u);
  // 2 entered the queue when 1 was taken.
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, AsyncSendRefusedWhenReceiverCloses) {
  boost::asio::io_context io;
  auto [tx, rx] = q2::make_bounded<int>(1);
  ASSERT_TRUE(tx.try_send(0).ok());
  std::optional<bool> result;
  tx.async_send(1, boost::asio::bind_executor(io, [&](bool ok) { result = ok; }));
  // The close refuses the waiting send, and its handler gets false on the next poll.
  rx.close();
  io.poll();
  EXPECT_EQ(result, false);
}

TEST(Channel, HandlesSafeAfterLoopStopped) {
  auto [tx, rx] = q2::make_bounded<int>(2);
  {
    boost::asio::io_context io;
    rx.async_recv(boost::asio::bind_executor(io, [](std::optional<int>) {}));
    // The loop is stopped without running, so the receive handler is still pending when the
    // receiver closes and the loop is destroyed.
    io.stop();
    rx.close();  // the loop owner closes its receivers before the loop goes
  }
  // The close stays in force, so a send after the loop is gone is refused as closed.
  EXPECT_TRUE(tx.try_send(1).error().is_closed());
}

}  // namespace
