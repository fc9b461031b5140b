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
// handler's executor). A handle stays safe after the loop has stopped, and
// so does a pending async_recv or async_send: it is parked on its loop
// (LoopCompletion) and dropped with the loop's other pending operations when
// the loop's io_context goes; a value whose send was pending then still
// enters the queue in its turn.
//
// This header needs no Boost.Asio: code that only holds or fills a queue
// includes it alone. async_recv and async_send are defined in
// common/asio_channel.h, which the code that waits on the loop includes.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "common/kept_ring.h"
#include "common/loop_completion.h"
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
  // A bounded queue has its room from the start (up to kReservedValues):
  // filling it never allocates.
  explicit Chan(size_t cap) : capacity(cap) {
    if (cap) q.reserve(cap < kReservedValues ? cap : kReservedValues);
  }
  static constexpr size_t kReservedValues = 1024;

  std::mutex m;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  KeptRing<T> q;    // storage kept: a steady flow allocates nothing
  size_t capacity;  // 0: unbounded
  size_t senders = 1;
  bool rx_closed = false;

  // The receiver's pending async_recv, if any (one-shot).
  LoopCompletion<std::optional<T>> rx_waiter;
  // Senders on the event loop waiting for room, in order. Storage only
  // once one waits: most queues (an event stream's) never have one.
  struct PendingSend {
    T value;
    LoopCompletion<bool> done;
  };
  KeptRing<PendingSend> pending;

  // Completions taken out under the lock and fired after unlocking.
  struct Wakeups {
    LoopCompletion<std::optional<T>> closed_receiver;
    LoopCompletion<bool> admitted;
    std::vector<LoopCompletion<bool>> refused;

    void fire() {
      if (closed_receiver) closed_receiver(std::nullopt);
      if (admitted) admitted(true);
      for (auto& r : refused) r(false);
    }
  };

  bool full() const { return capacity != 0 && q.size() >= capacity; }
  bool closed_for_rx() const { return senders == 0 || rx_closed; }

  // Takes the front value and lets the first waiting async sender in,
  // whose completion goes to `admitted`.
  std::optional<T> pop_locked(LoopCompletion<bool>* admitted) {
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

  // After a push under the lock: hands a value to a waiting async receiver
  // (posted at once; a value stays queued when the receiver's loop is gone).
  Wakeups wake_receiver_locked() {
    not_empty.notify_one();
    Wakeups w;
    if (rx_waiter) rx_waiter.fire_with([&] { return std::tuple(pop_locked(&w.admitted)); });
    return w;
  }

  // Closing: wake everybody; waiting async parties complete.
  Wakeups close_locked() {
    not_empty.notify_all();
    not_full.notify_all();
    Wakeups w;
    if (rx_waiter && q.empty()) w.closed_receiver = std::move(rx_waiter);
    if (rx_closed) {
      for (; !pending.empty(); pending.pop_front()) w.refused.push_back(std::move(pending.front().done));
    }
    return w;
  }
};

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
    auto wakeups = c_->wake_receiver_locked();
    lk.unlock();
    wakeups.fire();
    return {};
  }

  // Never waits: Full or Closed hands the value back.
  Status<TrySendError<T>> try_send(T v) {
    if (!c_) return Err(TrySendError<T>{SendFailure::Closed, std::move(v)});
    std::unique_lock lk(c_->m);
    if (c_->rx_closed) return Err(TrySendError<T>{SendFailure::Closed, std::move(v)});
    if (c_->full() || !c_->pending.empty()) return Err(TrySendError<T>{SendFailure::Full, std::move(v)});
    c_->q.push_back(std::move(v));
    auto wakeups = c_->wake_receiver_locked();
    lk.unlock();
    wakeups.fire();
    return {};
  }

  // Waits on the event loop for room; completes with true when queued and
  // false when the receiver is gone. Signature: void(bool). Defined in
  // common/asio_channel.h.
  template <class Token>
  auto async_send(T v, Token&& token);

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
    typename detail::Chan<T>::Wakeups wakeups;
    {
      std::lock_guard lk(c_->m);
      if (--c_->senders == 0) wakeups = c_->close_locked();
    }
    wakeups.fire();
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
  // Defined in common/asio_channel.h.
  template <class Token>
  auto async_recv(Token&& token);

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
    typename detail::Chan<T>::Wakeups wakeups;
    LoopCompletion<std::optional<T>> abandoned;
    {
      std::lock_guard lk(c->m);
      if (c->rx_closed) return;
      c->rx_closed = true;
      // A receiver being destroyed abandons its pending async_recv.
      if (!wake_pending) abandoned = std::move(c->rx_waiter);
      wakeups = c->close_locked();
    }
    wakeups.fire();
  }

  std::optional<T> pop(std::unique_lock<std::mutex>& lk) {
    LoopCompletion<bool> admitted;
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
