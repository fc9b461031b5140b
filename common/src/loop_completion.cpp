#include "common/loop_park.h"

namespace q2::detail {

void LoopGate::shutdown() {
  std::list<std::unique_ptr<ParkedOp>> parked;
  {
    std::lock_guard lk(state_->m);
    state_->open = false;
    parked.swap(state_->parked);
  }
  // Destroyed outside the lock: a handler may own a task whose end releases
  // queues, which fire (now empty) completions of their own.
  parked.clear();
}

}  // namespace q2::detail
