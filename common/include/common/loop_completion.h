#pragma once
// A completion handler parked on its event loop until some thread fires it:
// the one way a queue or a wake-up reaches the loop from outside.
//
//   auto done = q2::park_on_loop<bool>(std::move(handler));  // on the loop
//   ...
//   done(true);   // any thread: runs handler(true) on the handler's executor
//
// While parked, the completion keeps its loop from running out of work. It
// belongs to that loop's io_context: when the io_context shuts down, every
// completion still parked there is dropped with the loop's other pending
// operations (its handler is destroyed during the shutdown, while the loop
// can still take what that destruction posts). Firing or dropping it after
// that does nothing. So a queue or wake signal that outlives the loop, and
// the thread that uses it, never reach a loop that is gone.
//
// A completion fires once; one dropped unfired (destroyed, reset) has its
// handler destroyed on its loop, never on the thread that drops it.
//
// This header holds the completion itself and needs no Boost.Asio, so a
// queue that carries completions can be included anywhere; parking a
// handler (park_on_loop) is in common/loop_park.h, for the code that runs
// on the loop.
#include <cstddef>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace q2 {
namespace detail {

struct ParkedOp;
struct LoopGateState;

// Owns an unlinked parked operation; destroys it into its gate's blocks.
struct ParkedOpDrop {
  LoopGateState* gate = nullptr;
  void operator()(ParkedOp* op) const;
};
using OwnedParkedOp = std::unique_ptr<ParkedOp, ParkedOpDrop>;

// A parked handler with its work guard. Destroying it destroys the handler
// in place; the two posts hand it to its loop instead. A post takes the
// operation itself along (`self`): it is destroyed on the loop, before the
// handler runs, so its block is free again when the handler parks its next
// wait. A post that throws leaves `self` as it was.
struct ParkedOp {
  virtual ~ParkedOp() = default;
  virtual void post_drop(OwnedParkedOp& self) = 0;

  // Its place among its loop's parked operations (under the gate's lock),
  // and the size of the block it lives in (LoopGateState::take_block).
  ParkedOp* prev = nullptr;
  ParkedOp* next = nullptr;
  std::size_t block_size = 0;
};

template <class... Args>
struct ParkedCall : ParkedOp {
  virtual void post_call(OwnedParkedOp& self, Args... args) = 0;
};

// The completions parked on one execution context, and whether it is
// still there to take them. Shared by the context's LoopGate and by every
// LoopCompletion, which can outlive the context.
//
// Parked operations live in blocks the state keeps once they are done
// with: a loop that waits again and again (for the next frame, say) parks
// without allocating, whichever thread fired the last wait.
struct LoopGateState {
  std::mutex m;
  bool open = true;
  ParkedOp* parked = nullptr;  // the first parked operation; the list owns them

  LoopGateState() = default;
  LoopGateState(const LoopGateState&) = delete;
  LoopGateState& operator=(const LoopGateState&) = delete;
  ~LoopGateState();

  // Under m.
  void link(ParkedOp* op) {
    op->prev = nullptr;
    op->next = parked;
    if (parked) parked->prev = op;
    parked = op;
  }
  void unlink(ParkedOp* op) {
    if (op->prev)
      op->prev->next = op->next;
    else
      parked = op->next;
    if (op->next) op->next->prev = op->prev;
    op->prev = op->next = nullptr;
  }

  // Storage of at least `size` bytes (a kept block when one is large
  // enough) and its size; each takes the lock.
  std::pair<void*, std::size_t> take_block(std::size_t size);
  void give_block(void* block, std::size_t size);
  // The smallest kept block of at least `size` bytes and its size, or
  // {nullptr, 0}; the caller holds m.
  std::pair<void*, std::size_t> take_kept_block_locked(std::size_t size);
  // Destroys a parked operation (unlinked) and keeps its block.
  void destroy(ParkedOp* op) {
    const std::size_t size = op->block_size;
    op->~ParkedOp();
    give_block(op, size);
  }

 private:
  struct Block {
    void* p = nullptr;
    std::size_t size = 0;
  };
  static constexpr int kKeptBlocks = 8;
  Block kept_[kKeptBlocks];
};

inline void ParkedOpDrop::operator()(ParkedOp* op) const { gate->destroy(op); }

// Parks handlers (common/loop_park.h).
struct LoopParker;

}  // namespace detail

template <class... Args>
class LoopCompletion {
 public:
  LoopCompletion() = default;
  LoopCompletion(LoopCompletion&& o) noexcept : gate_(std::move(o.gate_)), it_(o.it_) {}
  LoopCompletion& operator=(LoopCompletion&& o) noexcept {
    if (this != &o) {
      reset();
      gate_ = std::move(o.gate_);
      it_ = o.it_;
    }
    return *this;
  }
  ~LoopCompletion() { reset(); }

  // True until fired or reset (also when its loop has gone meanwhile).
  explicit operator bool() const { return gate_ != nullptr; }

  // Runs the handler with `args` on its executor, or does nothing when the
  // loop has gone. Never runs the handler inline.
  void operator()(Args... args) {
    fire_with([&] { return std::tuple<Args...>(std::move(args)...); });
  }

  // As operator(), with the arguments made by `make` (returning a
  // std::tuple<Args...>) only when the loop is still there to take them:
  // a value is not taken from its owner for a loop that has gone. Returns
  // whether the completion was posted.
  template <class Make>
  bool fire_with(Make&& make) {
    auto gate = std::move(gate_);
    if (!gate) return false;
    detail::OwnedParkedOp husk;
    std::lock_guard lk(gate->m);
    if (!gate->open) return false;
    husk = take(*gate);
    // Posted under the lock, so the shutdown cannot close the loop between
    // the check and the post. The post takes the husk along (it stays here,
    // to go after the lock, only when the post throws).
    auto& call = static_cast<detail::ParkedCall<Args...>&>(*husk);
    std::apply([&](auto&&... a) { call.post_call(husk, std::forward<decltype(a)>(a)...); }, make());
    return true;
  }

  // Gives up without firing: the handler is destroyed on its loop.
  void reset() {
    auto gate = std::move(gate_);
    if (!gate) return;
    detail::OwnedParkedOp husk;
    std::lock_guard lk(gate->m);
    if (!gate->open) return;
    husk = take(*gate);
    husk->post_drop(husk);
  }

 private:
  friend struct detail::LoopParker;
  using Slot = detail::ParkedOp*;
  LoopCompletion(std::shared_ptr<detail::LoopGateState> gate, Slot it) : gate_(std::move(gate)), it_(it) {}

  detail::OwnedParkedOp take(detail::LoopGateState& gate) {
    gate.unlink(it_);
    return detail::OwnedParkedOp(it_, detail::ParkedOpDrop{&gate});
  }

  std::shared_ptr<detail::LoopGateState> gate_;
  Slot it_ = nullptr;
};

}  // namespace q2
