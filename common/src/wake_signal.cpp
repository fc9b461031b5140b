#include "common/wake_signal.h"

namespace q2 {
namespace detail {

void WakeState::wake() {
  q2::LoopCompletion<> w;
  {
    std::lock_guard lk(m);
    if (!waiter) {
      signalled = true;
      return;
    }
    w = std::move(waiter);
  }
  w();  // nothing once the waiting loop is gone
}

}  // namespace detail

WakeSignal::WakeSignal(const boost::asio::any_io_executor& ex)
    : ex_(ex), state_(std::make_shared<detail::WakeState>()) {
  waker_ = Waker::from_fn([s = state_] { s->wake(); });
}

}  // namespace q2
