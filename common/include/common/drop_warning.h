#pragma once
// Counts values dropped on a full or closed queue (or any other repeated
// event worth a warning) and says when a warning line is due: the first
// drop at once, then at most one line per interval, each with the number
// dropped since the last line. Drops still unreported when things go well
// again are due an interval after the last line (`overdue`), and at the end
// (`take_pending`), so that every drop is counted in some line.
//
//   if (uint64_t n = drops.count()) Q2_WARN("tarsio", "dropped {} live frames", n);
//   ...on the next value that gets through:
//   if (uint64_t n = drops.overdue()) Q2_WARN("tarsio", "dropped {} live frames", n);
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
    return report(now);
  }

  // The drops not yet reported once a line is due again, else 0. Reads the
  // clock only while drops are pending, so it is cheap on every value that
  // gets through.
  uint64_t overdue() { return pending_ == 0 ? 0 : overdue(Clock::now()); }
  uint64_t overdue(Clock::time_point now) {
    if (pending_ == 0 || now - last_ < interval_) return 0;
    return report(now);
  }

  // The drops not yet reported, whenever asked (at the end).
  uint64_t take_pending() {
    uint64_t n = pending_;
    pending_ = 0;
    return n;
  }

 private:
  uint64_t report(Clock::time_point now) {
    reported_ = true;
    last_ = now;
    return take_pending();
  }

  Clock::duration interval_;
  Clock::time_point last_{};
  bool reported_ = false;
  uint64_t pending_ = 0;
};

}  // namespace q2
