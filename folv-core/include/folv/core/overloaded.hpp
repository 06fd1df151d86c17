// One callable from several lambdas, for std::visit over a variant.
#pragma once

namespace folv::core {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace folv::core
