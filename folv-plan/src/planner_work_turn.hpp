// Work-and-turn and work-and-tumble: one plate prints both sides of the sheet, so a plan
// has one side per sheet carrying two consecutive pages, side by side (turn) or one above
// the other (tumble).
#pragma once

#include "folv/plan/planner.hpp"

namespace folv::plan {

enum class PlateMode { Turn, Tumble };

// The plates of a single-sided job for either mode.
std::expected<Plan, core::CoreError> plan_work_and_turn(const core::Job& job, PlateMode mode);

class WorkTurnPlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

class WorkTumblePlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

}  // namespace folv::plan
