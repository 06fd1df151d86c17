// The plan's word on drawings printed as pictures, so that text printed as a picture never
// passes unseen.
#pragma once

#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"

namespace folvane {

// Adds to `plan` one DrawnAsRaster notice for each SVG input of `job` on the 300 dpi raster
// road, with the reason its drawing has for it (read once per file content; an input
// without a hash each time); a drawing that does not load now gives the notice without one.
void add_raster_notices(const folv::core::Job& job, folv::plan::Plan& plan);

}  // namespace folvane
