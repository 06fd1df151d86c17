// Page ranges: the planners below see each restricted input as a shorter input holding
// only its selected pages, and the plan's page numbers are translated back afterwards.
#pragma once

#include <memory>
#include <string_view>

#include "folv/plan/planner.hpp"

namespace folv::plan {

// False for a text that is empty or "all" once white space is trimmed from both ends.
bool page_range_is_restricted(std::string_view text);

class PageRangePlanner final : public Planner {
 public:
  explicit PageRangePlanner(std::unique_ptr<Planner> inner) : inner_(std::move(inner)) {}

  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;

 private:
  std::unique_ptr<Planner> inner_;
};

}  // namespace folv::plan
