#include "common/buffer_pool.h"

#include <algorithm>
#include <utility>

namespace q2 {

std::shared_ptr<BufferPool> BufferPool::create(Limits limits) { return std::make_shared<BufferPool>(limits); }

BufferPool::BufferPool(Limits limits) : limits_(limits) { idle_.reserve(std::max<size_t>(limits_.max_idle, 1)); }

std::vector<uint8_t> BufferPool::copy_of(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> buffer;
  {
    std::lock_guard lk(m_);
    if (bytes.size() != wanted_) {
      // The image size changed: what no longer fits goes (rare, so freed
      // here rather than collected for later).
      wanted_ = bytes.size();
      std::erase_if(idle_, [&](const std::vector<uint8_t>& b) {
        if (fits(b.capacity())) return false;
        idle_bytes_ -= b.capacity();
        return true;
      });
    }
    if (!idle_.empty()) {
      buffer = std::move(idle_.back());
      idle_.pop_back();
      idle_bytes_ -= buffer.capacity();
    }
  }
  buffer.assign(bytes.begin(), bytes.end());
  return buffer;
}

void BufferPool::give_back(std::vector<uint8_t> buffer) {
  const size_t capacity = buffer.capacity();
  if (capacity == 0) return;
  std::lock_guard lk(m_);
  if (!fits(capacity)) return;
  const bool room =
      idle_.empty() || (idle_.size() < limits_.max_idle && idle_bytes_ + capacity <= limits_.max_idle_bytes);
  if (!room) return;
  idle_bytes_ += capacity;
  idle_.push_back(std::move(buffer));
}
// A buffer that is not kept is freed when `buffer` goes, after the lock.

size_t BufferPool::idle() const {
  std::lock_guard lk(m_);
  return idle_.size();
}

size_t BufferPool::idle_bytes() const {
  std::lock_guard lk(m_);
  return idle_bytes_;
}

}  // namespace q2
