// Builds one visitor out of several lambdas, for std::visit over the tree's
// variants: each alternative goes to the lambda that takes it, and a generic
// lambda may stand last for the alternatives no other one names.
#pragma once

namespace graphwarden {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace graphwarden
