#pragma once
// Overload set of lambdas for std::visit:
//   std::visit(q2::Overload{[](const A&) {...}, [](const B&) {...}}, v);
namespace q2 {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace q2
