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
//     ci2::FramePoll p = stream->poll(wake.waker());
//     if (std::holds_alternative<ci2::NotReady>(p)) {
//       co_await wake.async_wait(boost::asio::use_awaitable);
//       continue;
//     }
//     ...
//   }
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/waker.h"

namespace q2 {
namespace detail {

struct WakeState {
  std::mutex m;
  bool alive = true;       // false once the io_context has shut down
  bool signalled = false;  // a wake arrived while nobody waited
  std::function<void()> waiter;  // posts the pending wait's completion

  void wake();
};

// Marks every WakeState of one io_context dead when the io_context shuts
// down. It is shut down before the io_context's scheduler, so a wake that
// got in before still posts to a live scheduler.
class WakeRegistry : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit WakeRegistry(boost::asio::execution_context& ctx) : service(ctx) {}
  void add(const std::shared_ptr<WakeState>& s);

 private:
  void shutdown() override;
  std::mutex m_;
  std::vector<std::weak_ptr<WakeState>> states_;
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
          using H = decltype(handler);
          std::lock_guard lk(s->m);
          // Completion on the handler's executor, else on the signal's loop.
          auto ex = boost::asio::get_associated_executor(handler, io_ex);
          if (!s->alive) return;  // the loop is going: drop the wait with it
          if (s->signalled) {
            s->signalled = false;
            boost::asio::post(ex, std::move(handler));
            return;
          }
          auto work = std::make_shared<boost::asio::executor_work_guard<decltype(ex)>>(ex);
          auto h = std::make_shared<H>(std::move(handler));
          s->waiter = [h, work] {
            boost::asio::post(work->get_executor(), std::move(*h));
            work->reset();
          };
        },
        token, state_, ex_);
  }

 private:
  boost::asio::any_io_executor ex_;
  std::shared_ptr<detail::WakeState> state_;
  Waker waker_;
};

}  // namespace q2
