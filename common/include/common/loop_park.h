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
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/system_executor.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "common/loop_completion.h"

namespace q2 {
namespace detail {

template <class Handler, class Executor, class... Args>
struct ParkedHandler final : ParkedCall<Args...> {
  ParkedHandler(Handler h, const Executor& ex) : handler(std::move(h)), work(boost::asio::make_work_guard(ex)) {}

  void post_call(Args... args) override {
    boost::asio::post(work.get_executor(),
                      [h = std::move(handler), ... a = std::move(args)]() mutable { h(std::move(a)...); });
    work.reset();
  }
  void post_drop() override {
    boost::asio::post(work.get_executor(), [h = std::move(handler)] {});
    work.reset();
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
