#pragma once
// A first-in first-out queue that keeps its storage: it grows (doubling)
// when full and never gives memory back, so once it has held as many values
// as it ever holds at once, pushing and popping allocate nothing. (A
// std::deque frees and remakes a block every few values as they pass.)
//
//   q2::KeptRing<Msg> q;
//   q.push_back(std::move(m));
//   Msg next = std::move(q.front());
//   q.pop_front();
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace q2 {

template <class T>
class KeptRing {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  T& front() { return *slots_[head_]; }

  void push_back(T v) {
    if (size_ == slots_.size()) grow(std::max(kFirstCapacity, 2 * slots_.size()));
    slots_[(head_ + size_) % slots_.size()].emplace(std::move(v));
    ++size_;
  }
  // Room for `n` values without further allocation.
  void reserve(std::size_t n) {
    if (n > slots_.size()) grow(n);
  }
  // Empties the queue, keeping the storage.
  void clear() {
    while (!empty()) pop_front();
  }
  void pop_front() {
    slots_[head_].reset();
    head_ = (head_ + 1) % slots_.size();
    --size_;
  }

 private:
  static constexpr std::size_t kFirstCapacity = 16;

  void grow(std::size_t capacity) {
    std::vector<std::optional<T>> more(capacity);
    for (std::size_t i = 0; i < size_; ++i) more[i].emplace(std::move(*slots_[(head_ + i) % slots_.size()]));
    slots_ = std::move(more);
    head_ = 0;
  }

  std::vector<std::optional<T>> slots_;  // the values from head_ on, wrapping
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace q2
