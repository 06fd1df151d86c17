// Cut-and-stack: the pages are spread over the sheets so that, once the printed pile is
// cut along the cols × rows grid, each cell position is a stack of consecutive pages and
// the stacks laid one after another in cell order give the pages in order.
#pragma once

#include "folv/plan/planner.hpp"

namespace folv::plan {

class CutStackPlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

}  // namespace folv::plan
