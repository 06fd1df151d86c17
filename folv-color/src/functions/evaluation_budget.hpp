// The evaluation work one document's functions may cost across all their evaluations,
// counted in calculator steps and sampled-table lookups. Each evaluation is bounded on its
// own, but a function within those bounds can still be evaluated for every point of a
// resampled function or every colour of an image. One budget serves one thread.
#pragma once

#include <cstdint>
#include <expected>

#include "functions/function_error.hpp"

namespace folv::color {

class EvaluationBudget {
 public:
  // A few seconds of calculator work: thousands of evaluations at the calculator's step
  // limit, millions of the short tint transforms real files hold.
  static constexpr std::uint64_t kLimit = std::uint64_t{1} << 28;

  explicit EvaluationBudget(std::uint64_t limit = kLimit) : limit_(limit) {}

  // Takes `work`; Malformed "the document's functions take more than the limit of {} steps
  // to evaluate", taking nothing, when it passes the limit.
  std::expected<void, FunctionError> spend(std::uint64_t work);

  std::uint64_t spent() const { return spent_; }

 private:
  std::uint64_t limit_;
  std::uint64_t spent_ = 0;
};

}  // namespace folv::color
