#pragma once
// A bound in bytes on what waits in a queue, beside the queue's own bound in
// messages: the sender charges each value's size before queueing it and is
// refused when the charge would pass the limit; the charge travels with the
// value and is given back when the receiver releases it (or when the value
// is dropped, whichever comes first). Thread-safe and lock-free.
//
//   auto budget = std::make_shared<q2::ByteBudget>(2ull << 30);
//   q2::ByteCharge c = q2::ByteBudget::charge(budget, frame_bytes);
//   if (!c) ...  // over the bound: drop the value
//   tx.try_send(Item{std::move(value), std::move(c)});
//   ...          // receiver: item.charge.release();
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace q2 {

class ByteCharge;

class ByteBudget {
 public:
  explicit ByteBudget(uint64_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Charges `bytes` when they fit under the limit together with what is
  // held, and also when nothing is held (so one value larger than the limit
  // still passes, alone); otherwise returns an empty charge.
  static ByteCharge charge(const std::shared_ptr<ByteBudget>& budget, uint64_t bytes);

  uint64_t limit() const { return limit_; }
  uint64_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  friend class ByteCharge;
  void give_back(uint64_t bytes) { held_.fetch_sub(bytes, std::memory_order_acq_rel); }

  const uint64_t limit_;
  std::atomic<uint64_t> held_{0};
};

// Bytes held against a budget until released or destroyed. Move-only; an
// empty charge (refused, released or default-made) holds nothing.
class ByteCharge {
 public:
  ByteCharge() = default;
  ByteCharge(ByteCharge&& o) noexcept : budget_(std::move(o.budget_)), bytes_(std::exchange(o.bytes_, 0)) {}
  ByteCharge& operator=(ByteCharge&& o) noexcept {
    if (this != &o) {
      release();
      budget_ = std::move(o.budget_);
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  ~ByteCharge() { release(); }

  explicit operator bool() const { return budget_ != nullptr; }
  uint64_t bytes() const { return bytes_; }

  // Gives the bytes back now.
  void release() {
    if (budget_) budget_->give_back(bytes_);
    budget_.reset();
    bytes_ = 0;
  }

 private:
  friend class ByteBudget;
  ByteCharge(std::shared_ptr<ByteBudget> budget, uint64_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}

  std::shared_ptr<ByteBudget> budget_;
  uint64_t bytes_ = 0;
};

inline ByteCharge ByteBudget::charge(const std::shared_ptr<ByteBudget>& budget, uint64_t bytes) {
  uint64_t held = budget->held_.load(std::memory_order_relaxed);
  do {
    if (held != 0 && (bytes > budget->limit_ || held > budget->limit_ - bytes)) return {};
  } while (!budget->held_.compare_exchange_weak(held, held + bytes, std::memory_order_acq_rel));
  return ByteCharge(budget, bytes);
}

}  // namespace q2
