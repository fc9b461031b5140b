#pragma once
// The event-loop side of the queues in common/channel.h: Sender::async_send
// and Receiver::async_recv, which park their handler on its loop
// (common/loop_park.h). Included by the code that waits on a queue from the
// loop; the code that only holds or fills a queue includes channel.h alone.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <memory>
#include <mutex>
#include <optional>

#include "common/channel.h"
#include "common/loop_park.h"

namespace q2 {
namespace detail {

// Runs `handler(args...)` on the handler's executor.
template <class Handler, class... Args>
void post_completion(Handler&& h, Args&&... args) {
  auto ex = boost::asio::get_associated_executor(h);
  boost::asio::post(ex,
                    [h = std::forward<Handler>(h), ... a = std::forward<Args>(args)]() mutable { h(std::move(a)...); });
}

}  // namespace detail

template <class T>
template <class Token>
auto Sender<T>::async_send(T v, Token&& token) {
  return boost::asio::async_initiate<Token, void(bool)>(
      [](auto handler, std::shared_ptr<detail::Chan<T>> c, T v) {
        if (!c) return detail::post_completion(std::move(handler), false);
        // Parked before the queue's lock is taken: on a loop that has
        // already gone, parking destroys the handler at once.
        auto done = park_on_loop<bool>(std::move(handler));
        std::unique_lock lk(c->m);
        if (c->rx_closed) {
          lk.unlock();
          return done(false);
        }
        if (!c->full() && c->pending.empty()) {
          c->q.push_back(std::move(v));
          auto wakeups = c->wake_receiver_locked();
          lk.unlock();
          wakeups.fire();
          return done(true);
        }
        c->pending.push_back({std::move(v), std::move(done)});
      },
      token, c_, std::move(v));
}

template <class T>
template <class Token>
auto Receiver<T>::async_recv(Token&& token) {
  return boost::asio::async_initiate<Token, void(std::optional<T>)>(
      [](auto handler, std::shared_ptr<detail::Chan<T>> c) {
        if (!c) return detail::post_completion(std::move(handler), std::optional<T>());
        auto done = park_on_loop<std::optional<T>>(std::move(handler));
        std::unique_lock lk(c->m);
        if (!c->q.empty() || c->closed_for_rx()) {
          LoopCompletion<bool> admitted;
          auto v = c->pop_locked(&admitted);
          lk.unlock();
          if (admitted) admitted(true);
          return done(std::move(v));
        }
        c->rx_waiter = std::move(done);
      },
      token, c_);
}

}  // namespace q2
