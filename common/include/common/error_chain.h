#pragma once
// The error shape every component uses: a kind, an optional inner error and
// an optional captured stack trace (captured only when QUILLET2_BACKTRACE is
// set to anything but "0"; the variable is read once per process).
//
// A component defines its kind type with
//   std::string display() const;      // what reports print
//   std::string description() const; // short description of the kind
//   std::string debug() const;        // e.g. `Msg("text")`, `RecvError`
// and optionally `const q2::ErrorBase* source() const` for a wrapped
// foreign error's own cause, and `static FooKind wrap(OtherKind)` to accept
// another component's error whole (its inner error and trace are kept).
// Then `using FooError = q2::ChainedError<FooKind>;`.
#include <concepts>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace q2 {

// Anything that can stand in a cause chain.
class ErrorBase {
 public:
  virtual ~ErrorBase() = default;
  virtual std::string display() const = 0;
  virtual std::string description() const { return display(); }
  virtual std::string debug() const = 0;
  // The next error of the chain, or nullptr.
  virtual const ErrorBase* cause() const { return nullptr; }
  virtual const std::string* backtrace() const { return nullptr; }
};
using BoxedError = std::unique_ptr<ErrorBase>;

// True when stack traces are captured; decided once per process.
bool backtrace_enabled();
// A captured stack trace of the calling thread, or nullptr when capture is off.
std::shared_ptr<const std::string> capture_backtrace();

// Inner error and stack trace of an error value.
struct ChainState {
  BoxedError next_error;
  std::shared_ptr<const std::string> backtrace;

  // A new chain state: no inner error, a stack trace when capture is on.
  static ChainState fresh() { return ChainState{nullptr, capture_backtrace()}; }
  // `State { next_error: None, backtrace: None }` (Some(..) when present).
  std::string debug() const;
};

namespace detail {
template <class K>
concept HasSource = requires(const K& k) {
  { k.source() } -> std::convertible_to<const ErrorBase*>;
};
// `Kind::wrap(Other)` turns another component's error kind into one of Kind's.
template <class Kind, class Other>
concept WrapsKind = requires(Other&& o) {
  { Kind::wrap(std::move(o)) } -> std::same_as<Kind>;
};
}  // namespace detail

template <class Kind>
class ChainedError;

template <class Kind>
class ChainedError final : public ErrorBase {
 public:
  using kind_type = Kind;

  // A new error of this kind with a fresh chain state.
  ChainedError(Kind kind) : kind_(std::move(kind)), state_(ChainState::fresh()) {}
  // An error of this kind that takes over an existing chain state (used when
  // wrapping another component's error, which keeps its inner error and trace).
  ChainedError(Kind kind, ChainState state) : kind_(std::move(kind)), state_(std::move(state)) {}
  // Another component's error wrapped whole: its kind becomes one of ours
  // (through `static Kind wrap(OtherKind)`) and its chain state is kept.
  template <class K2>
  requires detail::WrapsKind<Kind, K2> ChainedError(ChainedError<K2>&& other)
      : kind_(Kind::wrap(std::move(other).take_kind())), state_(std::move(other).take_state()) {}

  // This error with `inner` as its cause.
  static ChainedError with_cause(Kind kind, BoxedError inner) {
    ChainState s = ChainState::fresh();
    s.next_error = std::move(inner);
    return ChainedError(std::move(kind), std::move(s));
  }

  ChainedError(ChainedError&&) noexcept = default;
  ChainedError& operator=(ChainedError&&) noexcept = default;

  const Kind& kind() const { return kind_; }
  Kind& kind() { return kind_; }
  ChainState& state() { return state_; }
  const ChainState& state() const { return state_; }
  // Give up the chain state (for wrapping into another component's error).
  ChainState take_state() && { return std::move(state_); }
  Kind take_kind() && { return std::move(kind_); }

  std::string display() const override { return kind_.display(); }
  std::string description() const override { return kind_.description(); }
  std::string debug() const override { return "Error(" + kind_.debug() + ", " + state_.debug() + ")"; }
  const ErrorBase* cause() const override {
    if (state_.next_error) return state_.next_error.get();
    if constexpr (detail::HasSource<Kind>) return kind_.source();
    return nullptr;
  }
  const std::string* backtrace() const override { return state_.backtrace.get(); }

  // Move into a box for use as another error's inner error.
  BoxedError boxed() && { return std::make_unique<ChainedError>(std::move(*this)); }

 private:
  Kind kind_;
  ChainState state_;
};

// The error itself, then its cause, then the cause's cause...
std::vector<const ErrorBase*> error_chain(const ErrorBase& e);

// The top-level report: "Error: ..." then "Caused by: ..." lines and the
// stack trace when one was captured.
std::string error_report(const ErrorBase& e);
// The whole chain on one line: "text: cause: cause's cause".
std::string error_chain_text(const ErrorBase& e);
// The worker-thread report lines (logged at error level): "error: ...",
// "caused by: ...", "backtrace: ...".
std::vector<std::string> error_log_lines(const ErrorBase& e);

// A plain text error, for inner errors that carry only a message.
class MessageError final : public ErrorBase {
 public:
  explicit MessageError(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }
  std::string debug() const override;

 private:
  std::string text_;
};

}  // namespace q2
