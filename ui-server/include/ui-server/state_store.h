#pragma once
// StateStore<S>: the one shared record every browser sees, with its change
// listeners. Every writer follows the same protocol (modify): under the
// lock, copy the record, change it, compare; when anything differs each
// listener gets the pair (old, new). Commits never wait: each listener's
// queue is unbounded and keeps the order of the changes.
//
// S: a copyable record with operator== (field by field). The store copies
// it at every commit: a record whose copy allocates nothing (long texts
// shared, as q2::SharedText) commits without allocating.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "common/channel.h"

namespace ui_server {

template <class S>
struct StateChange {
  S old_state;
  S new_state;
};

template <class S>
class StateStore {
 public:
  explicit StateStore(S initial) : state_(std::move(initial)) {}

  // A new listener: the receiver of every later change.
  q2::Receiver<StateChange<S>> add_listener() {
    auto [tx, rx] = q2::make_unbounded<StateChange<S>>();
    std::lock_guard lk(m_);
    listeners_.push_back(std::move(tx));
    return std::move(rx);
  }

  // Applies change(S&) to the record under the lock and tells the listeners
  // when the record differs afterwards. Returns what `change` returns.
  template <class F>
  decltype(auto) modify(F&& change) {
    std::lock_guard lk(m_);
    Committer commit{*this, state_};
    return change(state_);
  }

  // Runs f(const S&) under the lock (keep it short).
  template <class F>
  decltype(auto) read(F&& f) const {
    std::lock_guard lk(m_);
    return f(static_cast<const S&>(state_));
  }
  S get() const {
    std::lock_guard lk(m_);
    return state_;
  }
  // A copy when the lock is free now; nullopt when another holder has it.
  std::optional<S> try_get() const {
    std::unique_lock lk(m_, std::try_to_lock);
    if (!lk.owns_lock()) return std::nullopt;
    return state_;
  }

  // f(const S&) when the lock is free now (no copy of the record); nullopt
  // when another holder has it.
  template <class F>
  auto try_read(F&& f) const -> std::optional<decltype(f(std::declval<const S&>()))> {
    std::unique_lock lk(m_, std::try_to_lock);
    if (!lk.owns_lock()) return std::nullopt;
    return f(static_cast<const S&>(state_));
  }

  // Drops every listener; each listener's queue ends once drained. For the
  // end of the run, so no task waits on a store that will not change again.
  void close_listeners() {
    std::lock_guard lk(m_);
    listeners_.clear();
  }
  size_t listener_count() const {
    std::lock_guard lk(m_);
    return listeners_.size();
  }

 private:
  // Takes the copy before the change and compares after it, also when the
  // change leaves by an exception (what it wrote so far is committed).
  struct Committer {
    StateStore& store;
    S old;
    Committer(StateStore& s, const S& current) : store(s), old(current) {}
    ~Committer() { store.notify_if_changed(std::move(old)); }
  };

  // Caller holds the lock. A listener whose receiver is gone is dropped;
  // the others keep their order (the list is compacted in place, so a
  // commit allocates nothing once the queues have their room).
  void notify_if_changed(S old) {
    if (old == state_) return;
    size_t kept = 0;
    for (size_t i = 0; i < listeners_.size(); ++i) {
      bool last = i + 1 == listeners_.size();
      StateChange<S> change{last ? std::move(old) : old, state_};
      // Unbounded: refused only when the listener's receiver is gone.
      if (!listeners_[i].try_send(std::move(change)).ok()) continue;
      if (kept != i) listeners_[kept] = std::move(listeners_[i]);
      ++kept;
    }
    listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(kept), listeners_.end());
  }

  mutable std::mutex m_;
  S state_;
  std::vector<q2::Sender<StateChange<S>>> listeners_;
};

}  // namespace ui_server
