#pragma once
// A handle that tells a task which found nothing to do (a frame stream that
// was not ready, say) to look again. It is copied freely and may be called
// from any thread, any number of times; once the task (or its event loop) is
// gone, waking does nothing.
#include <functional>
#include <memory>
#include <utility>

namespace q2 {

class Waker {
 public:
  // A waker that wakes nothing.
  Waker() = default;
  // `fn` is called on every wake, from whatever thread wakes; it must be
  // safe to call concurrently and after the poller has gone.
  template <class F>
  static Waker from_fn(F fn) {
    Waker w;
    w.fn_ = std::make_shared<const std::function<void()>>(std::move(fn));
    return w;
  }

  void wake() const {
    if (fn_) (*fn_)();
  }
  // True when both handles wake the same target (copies of one waker).
  bool will_wake(const Waker& other) const { return fn_ == other.fn_; }
  explicit operator bool() const { return fn_ != nullptr; }

 private:
  std::shared_ptr<const std::function<void()>> fn_;
};

}  // namespace q2
