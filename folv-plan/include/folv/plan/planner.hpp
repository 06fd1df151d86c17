// The planner: turns a job into a plan. Every consumer gets its planner from
// make_planner, which chooses the base planner by binding and imposition kind and wraps
// it in the decorators.
#pragma once

#include <expected>
#include <memory>

#include "folv/core/error.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

class Planner {
 public:
  virtual ~Planner() = default;

  // Plans the job, never changing it. Failures are the Planner variant of CoreError, an
  // unreadable page range its Input variant.
  virtual std::expected<Plan, core::CoreError> plan(const core::Job& job) const = 0;
};

// The planner chain for the job, from the outside in: notices, cover, page ranges, orientation,
// geometry check, hidden cells, base planner. Inspects only the job's binding and imposition kind.
std::unique_ptr<Planner> make_planner(const core::Job& job);

}  // namespace folv::plan
