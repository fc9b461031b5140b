#pragma once
// Queues between threads and the event loop.
//
//   auto [tx, rx] = q2::make_bounded<T>(10);   // capacity 10
//   auto [tx, rx] = q2::make_unbounded<T>();
//
// Sender<T> is copyable; the queue closes for the receiver when the last
// sender is gone (buffered values are still delivered first). Receiver<T> is
// move-only; when it is closed or destroyed every send reports Closed.
// Both sides work from plain threads (blocking send/recv) and from the event
// loop (try_send never waits; async_recv and async_send complete on the
// handler's executor). A handle stays safe after the loop has stopped.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/result.h"

namespace q2 {

enum class SendFailure { Full, Closed };

// A refused non-waiting send; the value comes back.
template <class T>
struct TrySendError {
  SendFailure kind;
  T value;
  bool is_full() const { return kind == SendFailure::Full; }
  bool is_closed() const { return kind == SendFailure::Closed; }
  // "sending on a full channel" / "sending on a closed channel"
  const char* display() const {
    return kind == SendFailure::Full ? "sending on a full channel" : "sending on a closed channel";
  }
};

// A refused waiting send (the receiver is gone); the value comes back.
template <class T>
struct SendError {
  T value;
  const char* display() const { return "sending on a closed channel"; }
};

enum class RecvStatus { Value, Empty, Closed };

namespace detail {

template <class T>
struct Chan {
  explicit Chan(size_t cap) : capacity(cap) {}

  std::mutex m;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> q;
  size_t capacity;  // 0: unbounded
  size_t senders = 1;
  bool rx_closed = false;

  // The receiver's pending async_recv, if any (one-shot).
  std::function<void(std::optional<T>)> rx_waiter;
  // Senders on the event loop waiting for room, in order.
  struct PendingSend {
    T value;
    std::function<void(bool)> done;
  };
  std::deque<PendingSend> pending;

  bool full() const { return capacity != 0 && q.size() >= capacity; }
  bool closed_for_rx() const { return senders == 0 || rx_closed; }

  // Takes the front value and lets the first waiting async sender in.
  // Returns the sender's completion to run after unlocking.
  std::optional<T> pop_locked(std::function<void(bool)>* admitted) {
    if (q.empty()) return std::nullopt;
    std::optional<T> v(std::move(q.front()));
    q.pop_front();
    not_full.notify_one();
    if (!pending.empty() && !full()) {
      q.push_back(std::move(pending.front().value));
      *admitted = std::move(pending.front().done);
      pending.pop_front();
    }
    return v;
  }

  // After a push under the lock: hands a value to a waiting async receiver.
  // Returns the delivery to run after unlocking (empty when none).
  std::function<void()> wake_receiver_locked() {
    not_empty.notify_one();
    if (!rx_waiter) return {};
    std::function<void(bool)> admitted;
    auto waiter = std::move(rx_waiter);
    rx_waiter = nullptr;
    auto v = std::make_shared<std::optional<T>>(pop_locked(&admitted));
    return [waiter = std::move(waiter), v, admitted = std::move(admitted)]() mutable {
      waiter(std::move(*v));
      if (admitted) admitted(true);
    };
  }

  // Closing: wake everybody; waiting async parties complete.
  std::function<void()> close_locked() {
    not_empty.notify_all();
    not_full.notify_all();
    std::function<void()> rx;
    if (rx_waiter && q.empty()) {
      auto waiter = std::move(rx_waiter);
      rx_waiter = nullptr;
      rx = [waiter = std::move(waiter)] { waiter(std::nullopt); };
    }
    std::vector<std::function<void(bool)>> refused;
    if (rx_closed) {
      for (auto& p : pending) refused.push_back(std::move(p.done));
      pending.clear();
    }
    if (!rx && refused.empty()) return {};
    return [rx = std::move(rx), refused = std::move(refused)] {
      if (rx) rx();
      for (auto& f : refused) f(false);
    };
  }
};

// Keeps the handler's event loop running while the operation is pending.
template <class Handler>
auto work_guard_for(const Handler& h) {
  return boost::asio::make_work_guard(boost::asio::get_associated_executor(h));
}

// Runs `handler(args...)` on the handler's executor.
template <class Handler, class... Args>
void post_completion(Handler&& h, Args&&... args) {
  auto ex = boost::asio::get_associated_executor(h);
  boost::asio::post(ex, [h = std::forward<Handler>(h), ... a = std::forward<Args>(args)]() mutable {
    h(std::move(a)...);
  });
}

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& o) : c_(o.c_) {
    if (c_) {
      std::lock_guard lk(c_->m);
      ++c_->senders;
    }
  }
  Sender(Sender&& o) noexcept : c_(std::move(o.c_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(c_, o.c_);
    return *this;
  }
  ~Sender() { release(); }

  // Blocks while the queue is full (threads only, never on the event loop).
  Status<SendError<T>> send(T v) {
    if (!c_) return Err(SendError<T>{std::move(v)});
    std::unique_lock lk(c_->m);
    c_->not_full.wait(lk, [&] { return c_->rx_closed || !c_->full(); });
    if (c_->rx_closed) return Err(SendError<T>{std::move(v)});
    c_->q.push_back(std::move(v));
    auto deliver = c_->wake_receiver_locked();
    lk.unlock();
    if (deliver) deliver();
    return {};
  }

  // Never waits: Full or Closed hands the value back.
  Status<TrySendError<T>> try_send(T v) {
    if (!c_) return Err(TrySendError<T>{SendFailure::Closed, std::move(v)});
    std::unique_lock lk(c_->m);
    if (c_->rx_closed) return Err(TrySendError<T>{SendFailure::Closed, std::move(v)});
    if (c_->full() || !c_->pending.empty()) return Err(TrySendError<T>{SendFailure::Full, std::move(v)});
    c_->q.push_back(std::move(v));
    auto deliver = c_->wake_receiver_locked();
    lk.unlock();
    if (deliver) deliver();
    return {};
  }

  // Waits on the event loop for room; completes with true when queued and
  // false when the receiver is gone. Signature: void(bool).
  template <class Token>
  auto async_send(T v, Token&& token) {
    return boost::asio::async_initiate<Token, void(bool)>(
        [](auto handler, std::shared_ptr<detail::Chan<T>> c, T v) {
          if (!c) return detail::post_completion(std::move(handler), false);
          std::unique_lock lk(c->m);
          if (c->rx_closed) {
            lk.unlock();
            return detail::post_completion(std::move(handler), false);
          }
          if (!c->full() && c->pending.empty()) {
            c->q.push_back(std::move(v));
            auto deliver = c->wake_receiver_locked();
            lk.unlock();
            if (deliver) deliver();
            return detail::post_completion(std::move(handler), true);
          }
          auto work = std::make_shared<decltype(detail::work_guard_for(handler))>(detail::work_guard_for(handler));
          auto hp = std::make_shared<std::decay_t<decltype(handler)>>(std::move(handler));
          c->pending.push_back({std::move(v), [hp, work](bool ok) {
                                  detail::post_completion(std::move(*hp), ok);
                                  work->reset();
                                }});
        },
        token, c_, std::move(v));
  }

  // True when the receiver is gone.
  bool is_closed() const {
    if (!c_) return true;
    std::lock_guard lk(c_->m);
    return c_->rx_closed;
  }

  // Drops this handle now (the queue closes when it was the last).
  void reset() { release(); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t);
  explicit Sender(std::shared_ptr<detail::Chan<T>> c) : c_(std::move(c)) {}

  void release() {
    if (!c_) return;
    std::function<void()> after;
    {
      std::lock_guard lk(c_->m);
      if (--c_->senders == 0) after = c_->close_locked();
    }
    if (after) after();
    c_.reset();
  }

  std::shared_ptr<detail::Chan<T>> c_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      c_ = std::move(o.c_);
    }
    return *this;
  }
  ~Receiver() { close_now(/*wake_pending=*/false); }

  // Blocks for the next value; nullopt once closed and drained.
  std::optional<T> recv() {
    if (!c_) return std::nullopt;
    std::unique_lock lk(c_->m);
    c_->not_empty.wait(lk, [&] { return !c_->q.empty() || c_->closed_for_rx(); });
    return pop(lk);
  }

  // Waits at most `d`; `status` tells Value, Empty (timed out) or Closed.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> d, RecvStatus* status) {
    if (!c_) return *status = RecvStatus::Closed, std::nullopt;
    std::unique_lock lk(c_->m);
    c_->not_empty.wait_for(lk, d, [&] { return !c_->q.empty() || c_->closed_for_rx(); });
    return finish(lk, status);
  }

  // Never waits.
  std::optional<T> try_recv(RecvStatus* status = nullptr) {
    RecvStatus s;
    if (!status) status = &s;
    if (!c_) return *status = RecvStatus::Closed, std::nullopt;
    std::unique_lock lk(c_->m);
    return finish(lk, status);
  }

  // Completes with the next value, or nullopt once closed and drained, on the
  // handler's executor. Signature: void(std::optional<T>). One at a time.
  template <class Token>
  auto async_recv(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::optional<T>)>(
        [](auto handler, std::shared_ptr<detail::Chan<T>> c) {
          if (!c) return detail::post_completion(std::move(handler), std::optional<T>());
          std::unique_lock lk(c->m);
          if (!c->q.empty() || c->closed_for_rx()) {
            std::function<void(bool)> admitted;
            auto v = c->pop_locked(&admitted);
            lk.unlock();
            if (admitted) admitted(true);
            return detail::post_completion(std::move(handler), std::move(v));
          }
          auto work = std::make_shared<decltype(detail::work_guard_for(handler))>(detail::work_guard_for(handler));
          auto hp = std::make_shared<std::decay_t<decltype(handler)>>(std::move(handler));
          c->rx_waiter = [hp, work](std::optional<T> v) {
            detail::post_completion(std::move(*hp), std::move(v));
            work->reset();
          };
        },
        token, c_);
  }

  // Refuses further sends; values already queued can still be received. A
  // pending async_recv completes with nullopt, so a task waiting on this
  // receiver can be ended from elsewhere (another task or thread).
  void close() { close_now(/*wake_pending=*/true); }

  size_t size() const {
    if (!c_) return 0;
    std::lock_guard lk(c_->m);
    return c_->q.size();
  }

  // A handle that closes this receiver (as close()) after it has been moved
  // into a task; it does not keep the queue alive.
  class Closer {
   public:
    Closer() = default;
    void close() const {
      if (auto c = c_.lock()) close_chan(c, /*wake_pending=*/true);
    }

   private:
    friend class Receiver;
    explicit Closer(std::weak_ptr<detail::Chan<T>> c) : c_(std::move(c)) {}
    std::weak_ptr<detail::Chan<T>> c_;
  };
  Closer closer() const { return Closer(c_); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t);
  explicit Receiver(std::shared_ptr<detail::Chan<T>> c) : c_(std::move(c)) {}

  void close_now(bool wake_pending) {
    if (c_) close_chan(c_, wake_pending);
  }
  static void close_chan(const std::shared_ptr<detail::Chan<T>>& c, bool wake_pending) {
    std::function<void()> after;
    {
      std::lock_guard lk(c->m);
      if (c->rx_closed) return;
      c->rx_closed = true;
      // A receiver being destroyed abandons its pending async_recv.
      if (!wake_pending) c->rx_waiter = nullptr;
      after = c->close_locked();
    }
    if (after) after();
  }

  std::optional<T> pop(std::unique_lock<std::mutex>& lk) {
    std::function<void(bool)> admitted;
    auto v = c_->pop_locked(&admitted);
    lk.unlock();
    if (admitted) admitted(true);
    return v;
  }
  std::optional<T> finish(std::unique_lock<std::mutex>& lk, RecvStatus* status) {
    bool closed = c_->closed_for_rx();
    auto v = pop(lk);
    *status = v ? RecvStatus::Value : closed ? RecvStatus::Closed : RecvStatus::Empty;
    return v;
  }

  std::shared_ptr<detail::Chan<T>> c_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity) {
  auto c = std::make_shared<detail::Chan<T>>(capacity);
  return {Sender<T>(c), Receiver<T>(c)};
}
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded(size_t capacity) {
  return make_channel<T>(capacity == 0 ? 1 : capacity);
}
template <class T>
std::pair<Sender<T>, Receiver<T>> make_unbounded() {
  return make_channel<T>(0);
}

}  // namespace q2
