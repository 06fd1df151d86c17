// N-up: a cols × rows grid on every side, the pages flowing through the cells in grid
// order sheet after sheet; with duplex the back of each sheet continues the front, and
// with duplex and two inputs the first fills the fronts and the second the backs. A sheet
// order of its own places each sheet's pages over its cells in that order instead.
#pragma once

#include "folv/plan/planner.hpp"

namespace folv::plan {

class NUpPlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

}  // namespace folv::plan
