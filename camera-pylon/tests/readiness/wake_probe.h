#pragma once
// A waker that counts its wakes, and a way to wait for them.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/waker.h"

namespace camera_pylon::readiness::testing {

class WakeProbe {
 public:
  WakeProbe() : s_(std::make_shared<State>()) {
    waker_ = q2::Waker::from_fn([s = s_] {
      std::lock_guard lk(s->m);
      ++s->wakes;
      s->cv.notify_all();
    });
  }
  const q2::Waker& waker() const { return waker_; }
  int wakes() const {
    std::lock_guard lk(s_->m);
    return s_->wakes;
  }
  // True once at least `n` wakes have arrived (waits up to 30 s).
  bool wait_for(int n) const {
    std::unique_lock lk(s_->m);
    return s_->cv.wait_for(lk, std::chrono::seconds(30), [&] { return s_->wakes >= n; });
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
  };
  std::shared_ptr<State> s_;
  q2::Waker waker_;
};

}  // namespace camera_pylon::readiness::testing
