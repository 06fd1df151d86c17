// The plan's word on what a viewer of an input prints and the sheet does not: its
// annotations and form fields, which the page's form leaves behind.
#pragma once

#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"

namespace folvane {

// Adds to `plan` one AnnotationsNotPrinted notice for each PDF input of `job` with pages
// whose annotations a viewer prints (the Print flag set, Hidden clear, an appearance to
// draw); a file that does not open adds none (its export names it).
void add_annotation_notices(const folv::core::Job& job, folv::plan::Plan& plan);

}  // namespace folvane
