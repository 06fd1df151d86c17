// The Cell scale a job that lists no cells takes from its first file.
#pragma once

#include <cstddef>

#include "folv/core/job_fwd.hpp"

namespace folv::plan {

// When the job lists no cells of its own (front, or a back of its own) and its first file
// has just been added (it held `files_before` files before): one cell at the file's own size
// (`ActualSize`, which the slots past it take too) when the job plans so with that file,
// every page whole in its cell within 0.1 mm, so that an A5 file prints at 100 % rather than
// blown up to fill its cell; otherwise no cell, and its pages are fitted to their cells. Any
// other job is left as it is.
void settle_first_file_scale(core::Job& job, std::size_t files_before);

}  // namespace folv::plan
