// Gang run: several jobs share one sheet. Every copy of every lane goes into one
// near-square grid, page 1 of the lane's input on the front and, with duplex, page 2
// directly behind it.
#pragma once

#include "folv/plan/planner.hpp"

namespace folv::plan {

class GangRunPlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

}  // namespace folv::plan
