#include "common/wake_signal.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

namespace q2 {
namespace detail {

void WakeState::wake() {
  // Posting under the lock keeps the io_context's shutdown (which takes the
  // lock first) from running between the check and the post.
  std::lock_guard lk(m);
  if (!alive) return;
  if (!waiter) {
    signalled = true;
    return;
  }
  auto w = std::move(waiter);
  waiter = nullptr;
  w();
}

void WakeRegistry::add(const std::shared_ptr<WakeState>& s) {
  std::lock_guard lk(m_);
  std::erase_if(states_, [](const auto& w) { return w.expired(); });
  states_.push_back(s);
}

void WakeRegistry::shutdown() {
  std::vector<std::weak_ptr<WakeState>> states;
  {
    std::lock_guard lk(m_);
    states.swap(states_);
  }
  for (auto& w : states) {
    auto s = w.lock();
    if (!s) continue;
    std::function<void()> pending;
    {
      std::lock_guard lk(s->m);
      s->alive = false;
      pending = std::move(s->waiter);
      s->waiter = nullptr;
    }
    // Dropped outside the lock: this may end the waiting task, whose frame
    // can own the WakeSignal.
    pending = nullptr;
  }
}

}  // namespace detail

WakeSignal::WakeSignal(const boost::asio::any_io_executor& ex)
    : ex_(ex), state_(std::make_shared<detail::WakeState>()) {
  auto& ctx = boost::asio::query(ex, boost::asio::execution::context);
  boost::asio::use_service<detail::WakeRegistry>(ctx).add(state_);
  waker_ = Waker::from_fn([s = state_] { s->wake(); });
}

}  // namespace q2
