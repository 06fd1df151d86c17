// The planner's log target: one info event per plan built; failures are returned, never logged.
#pragma once

#include "folv/core/log.hpp"

namespace folv::plan {

// The target keeps the module path the log has always named, though the planner left folv-pdf.
inline std::shared_ptr<spdlog::logger> planner_log() { return core::logger("folv_pdf::planner"); }

}  // namespace folv::plan
