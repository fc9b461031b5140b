#include "common/loop_park.h"

#include <utility>

namespace q2::detail {

LoopGateState::~LoopGateState() {
  while (ParkedOp* op = parked) {
    unlink(op);
    destroy(op);
  }
  for (Block& b : kept_)
    if (b.p) ::operator delete(b.p, b.size);
}

std::pair<void*, std::size_t> LoopGateState::take_block(std::size_t size) {
  {
    std::lock_guard lk(m);
    for (Block& b : kept_)
      if (b.p && b.size >= size) return {std::exchange(b.p, nullptr), std::exchange(b.size, 0)};
  }
  return {::operator new(size), size};
}

void LoopGateState::give_block(void* block, std::size_t size) {
  {
    std::lock_guard lk(m);
    // Kept in a free place, else in place of the smallest smaller block,
    // which goes instead.
    Block* place = nullptr;
    for (Block& b : kept_) {
      if (!b.p) {
        place = &b;
        break;
      }
      if (b.size < size && (!place || b.size < place->size)) place = &b;
    }
    if (place) {
      std::swap(place->p, block);
      std::swap(place->size, size);
    }
  }
  if (block) ::operator delete(block, size);
}

void LoopGate::shutdown() {
  ParkedOp* parked = nullptr;
  {
    std::lock_guard lk(state_->m);
    state_->open = false;
    parked = std::exchange(state_->parked, nullptr);
  }
  // Destroyed outside the lock: a handler may own a task whose end releases
  // queues, which fire (now empty) completions of their own.
  while (parked) {
    ParkedOp* next = parked->next;
    state_->destroy(parked);
    parked = next;
  }
}

}  // namespace q2::detail
