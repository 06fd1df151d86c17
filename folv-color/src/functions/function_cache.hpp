// The functions of one source document: each function object parsed once however many
// functions, colour spaces and shadings refer to it, and one budget of parsing work and one
// of evaluation work for the whole document, so that a few kilobytes that refer to one
// object many times, many objects that each fit the per-function bounds, or a function
// evaluated for every point of a resampled function, cannot cost minutes and gigabytes.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "functions/evaluation_budget.hpp"
#include "functions/function.hpp"

namespace folv::color {

class FunctionCache {
 public:
  // Twice the largest sample table: each function object counts one, and so does each
  // sample, number and calculator program byte it holds.
  static constexpr std::uint64_t kWorkBudget = 2 * kMostSamples;

  explicit FunctionCache(std::uint64_t budget = kWorkBudget) : budget_(budget) {}

  // The function parsed from object `id` at `depth`, if any. A depth of its own for each
  // keeps the nesting limit exactly as for a tree.
  SharedFunction find(pdf::ObjectId id, int depth) const;
  // Keeps a parsed function, under its object when it has one.
  SharedFunction keep(PdfFunction function, std::optional<pdf::ObjectId> id, int depth);
  // Takes `work` from the budget; Malformed "the document's functions hold more than the limit of
  // {} values" once it is spent.
  std::expected<void, FunctionError> spend(std::uint64_t work);
  // What the budget can still take, and the error of passing it.
  std::uint64_t remaining() const { return budget_ - spent_; }
  FunctionError spent_error() const;

  // What evaluating the document's functions may still cost.
  EvaluationBudget& evaluation() { return evaluation_; }

  // The digest of a function this cache made, made once.
  const std::string& digest(const PdfFunction& function) { return function_digest(function, digests_); }

 private:
  std::uint64_t budget_;
  std::uint64_t spent_ = 0;
  EvaluationBudget evaluation_;
  std::map<std::pair<pdf::ObjectId, int>, SharedFunction> by_object_;
  // Every function made, so that the digests' keys stay valid.
  std::vector<SharedFunction> made_;
  FunctionDigests digests_;
};

}  // namespace folv::color
