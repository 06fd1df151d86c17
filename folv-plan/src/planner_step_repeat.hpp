// Step-and-repeat: one source page in every cell of a cols × rows grid (cards, labels),
// with duplex a back page behind each, the one layout repeated for the target sheets.
#pragma once

#include "folv/plan/planner.hpp"

namespace folv::plan {

class StepRepeatPlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

}  // namespace folv::plan
