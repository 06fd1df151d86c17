/*
 * Stores parsed functions for lookup by object and nesting depth, and meters parsing work against
 * a budget.
 */
#include "functions/function_cache.hpp"

#include <fmt/format.h>

namespace folv::color {

SharedFunction FunctionCache::find(pdf::ObjectId id, int depth) const {
  auto found = by_object_.find({id, depth});
  return found == by_object_.end() ? nullptr : found->second;
}

SharedFunction FunctionCache::keep(PdfFunction function, std::optional<pdf::ObjectId> id, int depth) {
  auto shared = std::make_shared<const PdfFunction>(std::move(function));
  // emplace leaves an existing entry alone, so a second function under the same id and depth is
  // returned and kept alive, but find still gives the first.
  if (id) by_object_.emplace(std::pair(*id, depth), shared);
  made_.push_back(shared);
  return shared;
}

std::expected<void, FunctionError> FunctionCache::spend(std::uint64_t work) {
  if (work > remaining()) return std::unexpected(spent_error());
  spent_ += work;
  return {};
}

FunctionError FunctionCache::spent_error() const {
  return FunctionError::malformed(
      fmt::format("the document's functions hold more than the limit of {} values", budget_));
}

}  // namespace folv::color
