#include "common/wake_signal.h"

#include <utility>  // before Boost.Asio

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <thread>

namespace {

using q2::Waker;
using q2::WakeSignal;

TEST(WakeSignal, WakesCoalesceAndMayComeFirst) {
  boost::asio::io_context io;
  WakeSignal wake(io.get_executor());
  wake.waker().wake();  // before anyone waits
  wake.waker().wake();
  int completed = 0;
  wake.async_wait([&] { ++completed; });
  io.run();
  EXPECT_EQ(completed, 1);
  // The two early wakes made one completion; the next wait waits again.
  io.restart();
  wake.async_wait([&] { ++completed; });
  EXPECT_EQ(io.poll(), 0u);
  std::thread([w = wake.waker()] { w.wake(); }).join();
  io.run();
  EXPECT_EQ(completed, 2);
}

// The readiness thread may wake after the loop is gone: nothing happens, and
// the task that was waiting went away with the loop.
TEST(WakeSignal, HarmlessAfterTheLoopHasGone) {
  for (bool wake_while_stopped : {false, true}) {
    Waker waker;
    auto task_alive = std::make_shared<int>(0);
    {
      boost::asio::io_context io;
      boost::asio::co_spawn(
          io,
          [&waker, token = task_alive]() -> boost::asio::awaitable<void> {
            WakeSignal wake(co_await boost::asio::this_coro::executor);
            waker = wake.waker();
            co_await wake.async_wait(boost::asio::use_awaitable);
            ADD_FAILURE() << "woken after the loop was destroyed";
          },
          boost::asio::detached);
      io.run_one();
      ASSERT_TRUE(waker);
      io.stop();
      if (wake_while_stopped) waker.wake();  // queued on the stopped loop, never run
    }
    EXPECT_EQ(task_alive.use_count(), 1) << "the waiting task outlived its loop";
    std::thread t([waker] {
      for (int i = 0; i < 3; ++i) waker.wake();
    });
    t.join();
    waker.wake();
    EXPECT_TRUE(waker.will_wake(waker));
    EXPECT_FALSE(waker.will_wake(Waker()));
  }
  Waker().wake();  // an empty waker does nothing
}

}  // namespace
