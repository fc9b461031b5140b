#pragma once
// Which "on" of a browser switch (recording, saving tracking data) the
// shared state stands for. The camera-command handler gives every "on" its
// own claim and withdraws it when the switch is set again; the frame thread
// turns the shared switch off after a failed movie or table only while the
// claim of that file still stands. So a late failure of an earlier file
// (its message was still queued) cannot turn off the switch of a newer one.
// Both sides act under the state store's lock.
//
//   ctx.recording.renew();                     // a new "on", under the lock
//   send(Msg::StartFMF{path, fps, ctx.recording});
//   ...
//   store->modify([&](auto& s) { if (claim.stands()) s.is_recording = false; });
#include <atomic>
#include <memory>

namespace app {

class SwitchClaim {
 public:
  // A claim made by no handler (tests, the start-up) always stands.
  SwitchClaim() = default;

  bool stands() const { return !flag_ || flag_->load(); }

  // Withdraws the claim held so far and holds a new one.
  void renew() {
    withdraw();
    flag_ = std::make_shared<std::atomic<bool>>(true);
  }
  // Withdraws the claim held so far; every copy of it stops standing.
  void withdraw() {
    if (flag_) flag_->store(false);
    flag_.reset();
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace app
