// The plan's word on what the inputs' own files do not print.
#pragma once

#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"

namespace folvane {

// Adds to `plan` one LayersNotPrinted notice for each PDF input of `job` whose file holds
// layers that it does not print under its own default state, and so no sheet prints; a
// file that does not open adds none (its export names it).
void add_layer_notices(const folv::core::Job& job, folv::plan::Plan& plan);

}  // namespace folvane
