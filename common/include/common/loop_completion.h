#pragma once
// A completion handler parked on its event loop until some thread fires it:
// the one way a queue or a wake-up reaches the loop from outside.
//
//   auto done = q2::LoopCompletion<bool>::park(std::move(handler));  // on the loop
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
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/system_executor.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>

namespace q2 {
namespace detail {

// A parked handler with its work guard. Destroying it destroys the handler
// in place; the two posts hand it to its loop instead.
struct ParkedOp {
  virtual ~ParkedOp() = default;
  virtual void post_drop() = 0;
};

template <class... Args>
struct ParkedCall : ParkedOp {
  virtual void post_call(Args... args) = 0;
};

template <class Handler, class Executor, class... Args>
struct ParkedHandler final : ParkedCall<Args...> {
  ParkedHandler(Handler h, const Executor& ex)
      : handler(std::move(h)), work(boost::asio::make_work_guard(ex)) {}

  void post_call(Args... args) override {
    boost::asio::post(work.get_executor(), [h = std::move(handler), ... a = std::move(args)]() mutable {
      h(std::move(a)...);
    });
    work.reset();
  }
  void post_drop() override {
    boost::asio::post(work.get_executor(), [h = std::move(handler)] {});
    work.reset();
  }

  Handler handler;
  boost::asio::executor_work_guard<Executor> work;
};

// The completions parked on one execution context, and whether it is
// still there to take them. Shared by the context's LoopGate and by every
// LoopCompletion, which can outlive the context.
struct LoopGateState {
  std::mutex m;
  bool open = true;
  std::list<std::unique_ptr<ParkedOp>> parked;
};

// Closes the gate when its context shuts down. A service is shut down
// before the services made earlier, so before the io_context's scheduler
// (made with the io_context): a completion fired before the gate closed
// has posted to a scheduler that is still up.
class LoopGate : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit LoopGate(boost::asio::execution_context& ctx)
      : service(ctx), state_(std::make_shared<LoopGateState>()) {}
  const std::shared_ptr<LoopGateState>& state() const { return state_; }

 private:
  void shutdown() override;
  std::shared_ptr<LoopGateState> state_;
};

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

  // Parks `handler` on its associated executor (else on `fallback`). On a
  // loop that has already shut down the handler is dropped at once and the
  // completion is empty.
  template <class Handler, class Fallback = boost::asio::system_executor>
  static LoopCompletion park(Handler&& handler, const Fallback& fallback = Fallback()) {
    using H = std::decay_t<Handler>;
    auto ex = boost::asio::get_associated_executor(handler, fallback);
    auto& ctx = boost::asio::query(ex, boost::asio::execution::context);
    auto gate = boost::asio::use_service<detail::LoopGate>(ctx).state();
    std::unique_ptr<detail::ParkedOp> op =
        std::make_unique<detail::ParkedHandler<H, decltype(ex), Args...>>(std::forward<Handler>(handler), ex);
    LoopCompletion c;
    std::lock_guard lk(gate->m);
    if (!gate->open) return c;  // `op` goes after the lock is released
    gate->parked.push_front(std::move(op));
    c.gate_ = std::move(gate);
    c.it_ = c.gate_->parked.begin();
    return c;
  }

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
    std::unique_ptr<detail::ParkedOp> husk;
    std::lock_guard lk(gate->m);
    if (!gate->open) return false;
    husk = take(*gate);
    // Posted under the lock, so the shutdown cannot close the loop between
    // the check and the post.
    std::apply([&](auto&&... a) {
      static_cast<detail::ParkedCall<Args...>&>(*husk).post_call(std::forward<decltype(a)>(a)...);
    }, make());
    return true;
  }

  // Gives up without firing: the handler is destroyed on its loop.
  void reset() {
    auto gate = std::move(gate_);
    if (!gate) return;
    std::unique_ptr<detail::ParkedOp> husk;
    std::lock_guard lk(gate->m);
    if (!gate->open) return;
    husk = take(*gate);
    husk->post_drop();
  }

 private:
  std::unique_ptr<detail::ParkedOp> take(detail::LoopGateState& gate) {
    auto op = std::move(*it_);
    gate.parked.erase(it_);
    return op;
  }

  std::shared_ptr<detail::LoopGateState> gate_;
  std::list<std::unique_ptr<detail::ParkedOp>>::iterator it_;
};

}  // namespace q2
