// The job that `job_new` creates: an A3 n-up job of two pages side by side, without cells,
// passed through in plain PDF 1.7.
#pragma once

#include "folv/core/id.hpp"
#include "folv/core/job_fwd.hpp"

namespace folvane {

// The default job with the given id and a fresh id of its own for the sheet.
folv::core::Job new_job(const folv::core::Ulid& id);

}  // namespace folvane
