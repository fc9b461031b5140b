#pragma once
// The event-loop side of a Waker: a task awaits `async_wait`, any thread
// wakes it through `waker()`. Wakes coalesce: one or more wakes while the
// task is busy complete its next wait at once. Once the event loop's
// io_context is destroyed, waking does nothing (the waking thread, a
// camera's readiness thread say, can outlive the loop), and a wait still
// pending then is dropped with the loop's other pending operations.
//
//   q2::WakeSignal wake(co_await boost::asio::this_coro::executor);
//   for (;;) {
//     camera::FramePoll p = stream->poll(wake.waker());
//     if (std::holds_alternative<camera::NotReady>(p)) {
//       co_await wake.async_wait(boost::asio::use_awaitable);
//       continue;
//     }
//     ...
//   }
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <memory>
#include <mutex>

#include "common/loop_park.h"
#include "common/waker.h"

namespace q2 {
namespace detail {

struct WakeState {
  std::mutex m;
  bool signalled = false;       // a wake arrived while nobody waited
  q2::LoopCompletion<> waiter;  // the pending wait, parked on its loop

  void wake();
};

}  // namespace detail

class WakeSignal {
 public:
  // Completions default to `ex`; the signal goes dead with ex's io_context.
  explicit WakeSignal(const boost::asio::any_io_executor& ex);

  // The waker to hand out (to FrameStream::poll, say); copies all wake this signal.
  const Waker& waker() const { return waker_; }

  // Completes (signature void()) once a wake has arrived since the last
  // completed wait. One wait at a time.
  template <class Token>
  auto async_wait(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [](auto handler, std::shared_ptr<detail::WakeState> s, boost::asio::any_io_executor io_ex) {
          // Completion on the handler's executor, else on the signal's loop;
          // once that loop is gone the wait is dropped with it.
          auto done = q2::park_on_loop<>(std::move(handler), io_ex);
          std::unique_lock lk(s->m);
          if (s->signalled) {
            s->signalled = false;
            lk.unlock();
            return done();
          }
          s->waiter = std::move(done);
        },
        token, state_, ex_);
  }

 private:
  boost::asio::any_io_executor ex_;
  std::shared_ptr<detail::WakeState> state_;
  Waker waker_;
};

}  // namespace q2
