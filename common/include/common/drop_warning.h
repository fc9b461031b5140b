#pragma once
// Counts values dropped on a full or closed queue (or any other repeated
// event worth a warning) and says when a warning line is due: the first
// drop at once, then at most one line per interval, each with the number
// dropped since the last line.
//
//   if (uint64_t n = drops.count()) Q2_WARN("tarsio", "dropped {} live frames", n);
#include <chrono>
#include <cstdint>

namespace q2 {

class DropWarning {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kDefaultInterval = std::chrono::seconds(10);

  explicit DropWarning(Clock::duration interval = kDefaultInterval) : interval_(interval) {}

  // Counts one drop. Returns the drops to report when a line is due now
  // (this one included), else 0.
  uint64_t count(Clock::time_point now = Clock::now()) {
    ++pending_;
    if (reported_ && now - last_ < interval_) return 0;
    reported_ = true;
    last_ = now;
    uint64_t n = pending_;
    pending_ = 0;
    return n;
  }

 private:
  Clock::duration interval_;
  Clock::time_point last_{};
  bool reported_ = false;
  uint64_t pending_ = 0;
};

}  // namespace q2
