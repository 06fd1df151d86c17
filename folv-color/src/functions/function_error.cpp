/*
 * Builds the message text of a FunctionError from its kind, plus two helpers that make Malformed
 * errors.
 */
#include "functions/function_error.hpp"

#include <utility>

#include <fmt/format.h>

namespace folv::color {

std::string FunctionError::message() const {
  switch (kind_) {
    case Kind::Malformed: return "malformed function: " + text_;
    case Kind::Unsupported: return "unsupported function: " + text_;
    case Kind::Evaluation: return "function evaluation failed: " + text_;
    case Kind::StackOverflow: return fmt::format("calculator stack overflow (limit {})", limit_);
    case Kind::StepLimit: return fmt::format("calculator step limit of {} exceeded", limit_);
  }
  // Undefined behaviour if reached, so a new Kind needs its own case above. The switch returns for
  // the five that exist.
  std::unreachable();
}

FunctionError function_malformed_error(std::string_view text) { return FunctionError::malformed(std::string(text)); }

FunctionError calculator_without_range_error() {
  return FunctionError::malformed("calculator function is missing /Range");
}

}  // namespace folv::color
