// The plan's word on inputs whose reading had to recover from damage, so that a sheet that
// prints otherwise than another program shows the file (a blank one) never passes unseen.
#pragma once

#include <expected>
#include <functional>

#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"
#include "folvane/export/pipeline_error.hpp"

namespace folvane {

// Adds to `plan` one ReadingRecovered notice for each PDF input of `job` whose reading had
// to recover: a damaged file read as repaired (its table rebuilt, a revision passed over,
// a stream's wrong length, the Flate data of a page's content or of an image it draws
// cut short, damaged or no Flate data at all), or a page whose literal
// string runs on from one content
// stream into the next. Every stream is read once per file content (an input without a
// hash each time), however often the pages list it; a file that does not open adds none
// (its export names it). Cancelled once `cancelled` says so.
std::expected<void, PipelineError> add_reading_notices(const folv::core::Job& job, folv::plan::Plan& plan,
                                                       const std::function<bool()>& cancelled = {});

}  // namespace folvane
