#pragma once
// Milliseconds since a start, read only while the trace record that shows
// them would be written: an untraced frame reads no clock.
#include <chrono>

namespace tracker {

class TraceClock {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TraceClock(bool on) : on_(on), start_(on ? Clock::now() : Clock::time_point{}) {}

  bool on() const { return on_; }
  // Milliseconds since construction; 0 when off.
  double ms() const { return on_ ? std::chrono::duration<double, std::milli>(Clock::now() - start_).count() : 0.0; }

 private:
  bool on_;
  Clock::time_point start_;
};

}  // namespace tracker
