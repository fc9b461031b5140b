#pragma once
// Parking a completion handler on its event loop (see common/loop_completion.h
// for what a parked completion does):
//
//   auto done = q2::park_on_loop<bool>(std::move(handler));  // on the loop
//   ...
//   done(true);   // any thread: runs handler(true) on the handler's executor
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/system_executor.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <type_traits>

#include "common/loop_completion.h"

namespace q2 {
namespace detail {

// Storage for a posted call, from its gate's kept blocks, so that firing a
// completion allocates nothing once its loop has waited a few times, also
// from another thread (where the loop's own recycling of operations does
// not reach). allocate() runs while a completion posts, under the gate's
// lock; deallocate() runs on the loop when the call is done with, and takes
// the lock. The gate lives as long as its context's LoopGate service, so
// longer than any operation of that context.
template <class T>
class KeptBlockAllocator {
 public:
  using value_type = T;
  explicit KeptBlockAllocator(LoopGateState* gate) noexcept : gate_(gate) {}
  template <class U>
  KeptBlockAllocator(const KeptBlockAllocator<U>& o) noexcept : gate_(o.gate_) {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= kHeader);
    const std::size_t want = kHeader + n * sizeof(T);
    auto [block, size] = gate_->take_kept_block_locked(want);
    if (!block) std::tie(block, size) = std::pair(::operator new(want), want);
    ::new (block) std::size_t(size);  // the block's size, for deallocate
    return reinterpret_cast<T*>(static_cast<char*>(block) + kHeader);
  }
  void deallocate(T* p, std::size_t) noexcept {
    void* block = reinterpret_cast<char*>(p) - kHeader;
    gate_->give_block(block, *static_cast<std::size_t*>(block));
  }

  template <class U>
  bool operator==(const KeptBlockAllocator<U>& o) const noexcept {
    return gate_ == o.gate_;
  }

 private:
  template <class>
  friend class KeptBlockAllocator;
  static constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  LoopGateState* gate_;
};

// A posted call: the parked operation it came from (destroyed first, so
// its block is free for the next wait the call parks) and the allocator
// Boost.Asio takes the call's operation from.
template <class F>
struct KeptBlockCall {
  using allocator_type = KeptBlockAllocator<void>;
  allocator_type alloc;
  OwnedParkedOp husk;
  F f;
  allocator_type get_allocator() const noexcept { return alloc; }
  void operator()() {
    husk.reset();
    f();
  }
};

// The event loop's own executor behind `ex` (`ex` itself, or the one a
// type-erased executor holds; valid while `ex` is), when there is one: it
// takes a call's allocator, where a type-erased executor (any_io_executor)
// would allocate with its own.
template <class Executor>
const boost::asio::io_context::executor_type* io_context_executor(const Executor& ex) {
  using IoExecutor = boost::asio::io_context::executor_type;
  if constexpr (std::is_same_v<Executor, IoExecutor>)
    return &ex;
  else if constexpr (requires { ex.template target<IoExecutor>(); })
    return ex.template target<IoExecutor>();
  else
    return nullptr;
}

template <class Handler, class Executor, class... Args>
struct ParkedHandler final : ParkedCall<Args...> {
  ParkedHandler(Handler h, const Executor& ex) : handler(std::move(h)), work(boost::asio::make_work_guard(ex)) {}

  void post_call(OwnedParkedOp& self, Args... args) override {
    post(self, [h = std::move(handler), ... a = std::move(args)]() mutable { h(std::move(a)...); });
  }
  void post_drop(OwnedParkedOp& self) override {
    post(self, [h = std::move(handler)] {});
  }

  // `self` owns this operation: once it is posted, `this` may be gone.
  template <class F>
  void post(OwnedParkedOp& self, F f) {
    auto guard = std::move(work);  // the loop keeps its work until the call is posted
    KeptBlockCall<F> call{KeptBlockAllocator<void>(self.get_deleter().gate), std::move(self), std::move(f)};
    const auto ex = guard.get_executor();  // io_ex may point into it: held until posted
    try {
      if (const auto* io_ex = io_context_executor(ex))
        boost::asio::post(*io_ex, std::move(call));
      else
        boost::asio::post(ex, std::move(call));
    } catch (...) {
      self = std::move(call.husk);  // destroyed by the caller, after its lock
      throw;
    }
    guard.reset();
  }

  Handler handler;
  boost::asio::executor_work_guard<Executor> work;
};

// Closes the gate when its context shuts down. A service is shut down
// before the services made earlier, so before the io_context's scheduler
// (made with the io_context): a completion fired before the gate closed
// has posted to a scheduler that is still up.
class LoopGate : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit LoopGate(boost::asio::execution_context& ctx) : service(ctx), state_(std::make_shared<LoopGateState>()) {}
  const std::shared_ptr<LoopGateState>& state() const { return state_; }

 private:
  void shutdown() override;
  std::shared_ptr<LoopGateState> state_;
};

struct LoopParker {
  template <class... Args, class Handler, class Fallback>
  static LoopCompletion<Args...> park(Handler&& handler, const Fallback& fallback) {
    using H = std::decay_t<Handler>;
    auto ex = boost::asio::get_associated_executor(handler, fallback);
    auto& ctx = boost::asio::query(ex, boost::asio::execution::context);
    auto gate = boost::asio::use_service<LoopGate>(ctx).state();
    using Op = ParkedHandler<H, decltype(ex), Args...>;
    static_assert(alignof(Op) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    const auto [block, size] = gate->take_block(sizeof(Op));
    ParkedOp* raw = nullptr;
    try {
      raw = new (block) Op(std::forward<Handler>(handler), ex);
    } catch (...) {
      gate->give_block(block, size);
      throw;
    }
    raw->block_size = size;
    OwnedParkedOp op(raw, ParkedOpDrop{gate.get()});
    std::lock_guard lk(gate->m);
    if (!gate->open) return {};  // `op` goes after the lock is released
    gate->link(op.release());
    return LoopCompletion<Args...>(std::move(gate), raw);
  }
};

}  // namespace detail

// Parks `handler` on its associated executor (else on `fallback`) as a
// completion taking `Args...`. On a loop that has already shut down the
// handler is dropped at once and the completion is empty.
template <class... Args, class Handler, class Fallback = boost::asio::system_executor>
LoopCompletion<Args...> park_on_loop(Handler&& handler, const Fallback& fallback = Fallback()) {
  return detail::LoopParker::park<Args...>(std::forward<Handler>(handler), fallback);
}

}  // namespace q2
