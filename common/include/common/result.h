/*
 * A value-or-error type with early-return macros. Result keeps a variant whose alternative 0 is
 * the value and alternative 1 is the error. Err wraps an error in Unexpected, and Unexpected
 * converts into any Result whose E can be built from it. Q2_TRY and Q2_TRY_VOID unwrap a Result,
 * or return its error from the enclosing function. Each accessor asserts that the matching
 * alternative is present.
 */
#pragma once
// A small value-or-error type: what every fallible operation returns.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace q2 {

template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected<std::decay_t<E>> Err(E&& e) {
  // The type is decayed, so a reference or array argument is stored by value; a string literal
  // becomes a const char*.
  return {std::forward<E>(e)};
}

struct Unit {
  bool operator==(const Unit&) const = default;
};

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Enabled only when T is Unit, so a Status<E> function can succeed with `return {};`.
  template <class U = T, std::enable_if_t<std::is_same_v<U, Unit>, int> = 0>
  Result() : v_(std::in_place_index<0>, Unit{}) {}
  // Any Unexpected<F> is accepted and F is converted to E here, so Err of a narrower error type
  // can be returned directly.
  template <class F>
  Result(Unexpected<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  // From a result of another error type whose error converts to E.
  template <class U, class F,
            std::enable_if_t<!std::is_same_v<Result<U, F>, Result> && std::is_constructible_v<T, U&&> &&
                                 std::is_constructible_v<E, F&&>,
                             int> = 0>
  Result(Result<U, F>&& o)
      : v_(o.ok() ? std::variant<T, E>(std::in_place_index<0>, std::move(o).value())
                  : std::variant<T, E>(std::in_place_index<1>, E(std::move(o).error()))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    // The assert is compiled out without debug checks; std::get then throws
    // std::bad_variant_access on the wrong alternative.
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    // This rvalue overload moves the value out of the variant, which is how Q2_TRY takes
    // ownership.
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  // The alternatives are chosen by in_place_index, so T and E may be the same type without
  // ambiguity.
  std::variant<T, E> v_;
};

// Result of an operation that yields nothing on success.
template <class E>
using Status = Result<Unit, E>;

}  // namespace q2

// Propagate an error: `Q2_TRY(auto x, f());` or `Q2_TRY_VOID(g());`.
// The error converts to the enclosing function's error type on return.
#define Q2_CONCAT_INNER(a, b) a##b
// The two-step paste expands __LINE__ before joining, so each Q2_TRY gets its own temporary name;
// only one Q2_TRY fits on a line.
#define Q2_CONCAT(a, b) Q2_CONCAT_INNER(a, b)
// The temporary lives in the enclosing scope, not in a block, because `decl` must stay visible
// after the macro.
#define Q2_TRY_IMPL(tmp, decl, expr)                       \
  auto tmp = (expr);                                       \
  if (!tmp.ok()) return ::q2::Err(std::move(tmp).error()); \
  decl = std::move(tmp).value()
#define Q2_TRY(decl, expr) Q2_TRY_IMPL(Q2_CONCAT(q2_try_, __LINE__), decl, expr)
// The do/while(0) keeps the macro a single statement and confines q2_try_v to its own block.
#define Q2_TRY_VOID(expr)                                              \
  do {                                                                 \
    auto q2_try_v = (expr);                                            \
    if (!q2_try_v.ok()) return ::q2::Err(std::move(q2_try_v).error()); \
  } while (0)
