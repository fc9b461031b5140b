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

std::pair<void*, std::size_t> LoopGateState::take_kept_block_locked(std::size_t size) {
  // The smallest that fits: a small parked wait leaves the large blocks to
  // the calls its loop is posted.
  Block* best = nullptr;
  for (Block& b : kept_)
    if (b.p && b.size >= size && (!best || b.size < best->size)) best = &b;
  if (!best) return {nullptr, 0};
  return {std::exchange(best->p, nullptr), std::exchange(best->size, 0)};
}

std::pair<void*, std::size_t> LoopGateState::take_block(std::size_t size) {
  {
    std::lock_guard lk(m);
    if (auto kept = take_kept_block_locked(size); kept.first) return kept;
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
