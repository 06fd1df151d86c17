/*
 * Adds work to a running total, testing it against the remainder so that a huge amount cannot wrap
 * the sum.
 */
#include "functions/evaluation_budget.hpp"

#include <fmt/format.h>

namespace folv::color {

std::expected<void, FunctionError> EvaluationBudget::spend(std::uint64_t work) {
  if (work > limit_ - spent_) {
    return std::unexpected(FunctionError::malformed(
        fmt::format("the document's functions take more than the limit of {} steps to evaluate", limit_)));
  }
  spent_ += work;
  return {};
}

}  // namespace folv::color
