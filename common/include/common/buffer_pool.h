#pragma once
// Byte buffers that come back once their holder is done with them, so that a
// steady stream of equal-sized images reuses the same few buffers instead of
// allocating one per image. Thread-safe: buffers are taken on one thread and
// given back on any other.
//
//   auto pool = q2::BufferPool::create();
//   std::vector<uint8_t> b = pool->copy_of(bytes);   // an idle buffer, filled
//   ...
//   pool->give_back(std::move(b));
//
// Bounded: the pool keeps at most `max_idle` idle buffers holding at most
// `max_idle_bytes` (one buffer is always kept, whatever its size), and frees
// what would pass that. Buffers in use are not its concern. When the size
// asked for changes, idle buffers that no longer fit it are freed: a buffer
// is kept for a size it holds without being more than twice as large.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace q2 {

class BufferPool {
 public:
  struct Limits {
    size_t max_idle = 64;
    size_t max_idle_bytes = size_t{256} << 20;
  };

  static std::shared_ptr<BufferPool> create(Limits limits);
  static std::shared_ptr<BufferPool> create() { return create(Limits{}); }
  explicit BufferPool(Limits limits);
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer holding a copy of `bytes`: an idle one when there is one (no
  // allocation when it is large enough), else a new one.
  std::vector<uint8_t> copy_of(std::span<const uint8_t> bytes);

  // Takes `buffer` back for later use, or frees it (outside the pool's lock)
  // when the pool is full or the buffer does not fit the size last asked for.
  void give_back(std::vector<uint8_t> buffer);

  size_t idle() const;
  size_t idle_bytes() const;

 private:
  // Whether a buffer of `capacity` bytes serves the size last asked for.
  bool fits(size_t capacity) const { return capacity >= wanted_ && capacity / 2 <= wanted_; }

  const Limits limits_;
  mutable std::mutex m_;
  size_t wanted_ = 0;                       // the size last asked for
  std::vector<std::vector<uint8_t>> idle_;  // capacity reserved up front: keeping never allocates
  size_t idle_bytes_ = 0;
};

}  // namespace q2
