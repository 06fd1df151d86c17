// The log target of the planners: one info event per plan built, with its counts.
#pragma once

#include "folv/core/log.hpp"

namespace folv::pdf {

inline std::shared_ptr<spdlog::logger> planner_log() { return core::logger("folv_pdf::planner"); }

}  // namespace folv::pdf
