/*
 * Delivers each browser callback to every registered listener, one fan-out at a time. begin_turn
 * and end_turn pass the turn on in order of arrival. fan_out takes the sender list out, waits for
 * room in each bounded queue, drops refusing listeners and merges back senders added meanwhile.
 * handle_callback_body answers BadRequest without delivering when the body does not parse.
 */
#include <utility>  // before any Boost.Asio header

#include <boost/asio/use_awaitable.hpp>

#include "common/asio_channel.h"
#include "common/log.h"
#include "common/log_quote.h"
#include "log_target.h"
#include "ui-server/callback.h"

namespace ui_server {

// Ends the turn however the fan-out leaves (also by an exception).
struct CallbackListeners::Turn {
  CallbackListeners& owner;
  ~Turn() { owner.end_turn(); }
};

q2::Receiver<BrowserCallback> CallbackListeners::add_listener(size_t capacity) {
  auto [tx, rx] = q2::make_bounded<BrowserCallback>(capacity);
  std::lock_guard lk(m_);
  senders_.push_back(std::move(tx));
  return std::move(rx);
}

size_t CallbackListeners::size() const {
  std::lock_guard lk(m_);
  return senders_.size();
}

boost::asio::awaitable<void> CallbackListeners::begin_turn() {
  q2::Receiver<q2::Unit> wake;
  {
    std::lock_guard lk(m_);
    // A free turn is taken at once; otherwise a one-slot wake-up queue is left for end_turn to
    // signal.
    if (!busy_) {
      busy_ = true;
      co_return;
    }
    auto [tx, rx] = q2::make_bounded<q2::Unit>(1);
    waiting_.push_back(std::move(tx));
    wake = std::move(rx);
  }
  // The previous fan-out hands its turn over to us.
  co_await wake.async_recv(boost::asio::use_awaitable);
}

void CallbackListeners::end_turn() {
  std::lock_guard lk(m_);
  // The turn goes straight to the oldest waiter still listening, so busy_ stays true; it becomes
  // free only when no waiter takes it.
  while (!waiting_.empty()) {
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    if (next.try_send(q2::Unit{}).ok()) return;  // a waiter that went away is skipped
  }
  busy_ = false;
}

boost::asio::awaitable<void> CallbackListeners::fan_out(WireCallbackData cb, ClientKey key) {
  co_await begin_turn();
  Turn turn{*this};
  std::vector<q2::Sender<BrowserCallback>> taken;
  {
    std::lock_guard lk(m_);
    // Swapping the list out lets the lock go before the sends wait, so add_listener is not held up
    // by a slow queue.
    taken.swap(senders_);
  }
  std::vector<q2::Sender<BrowserCallback>> kept;
  kept.reserve(taken.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    bool last = i + 1 == taken.size();
    // Only the last listener gets the moved args; earlier ones get copies.
    BrowserCallback msg{cb.name, last ? std::move(cb.args) : cb.args, key};
    // Waits for room in the bounded queue; false drops that listener.
    bool accepted = co_await taken[i].async_send(std::move(msg), boost::asio::use_awaitable);
    if (accepted) {
      kept.push_back(std::move(taken[i]));
    } else {
      Q2_WARN(kTarget, "when sending callback {}, error: SendError(\"...\")", q2::log_quote(cb.name));
    }
  }
  std::lock_guard lk(m_);
  // Listeners registered meanwhile come after the earlier ones.
  for (auto& s : senders_) kept.push_back(std::move(s));
  senders_ = std::move(kept);
}

boost::asio::awaitable<CallbackOutcome> handle_callback_body(std::string body, ClientKey key,
                                                             std::shared_ptr<CallbackListeners> listeners) {
  auto parsed = parse_wire_callback(body);
  if (!parsed.ok()) {
    Q2_ERROR(kTarget, "Failed parsing JSON to WireCallbackData: {}", parsed.error().debug());
    co_return CallbackOutcome::BadRequest;
  }
  co_await listeners->fan_out(std::move(parsed).value(), key);
  co_return CallbackOutcome::Delivered;
}

}  // namespace ui_server
