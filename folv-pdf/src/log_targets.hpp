// The component's log targets. The planners log one info event per plan built, the page
// objects one per embedded page, the writer debug events per form object and page and an
// info event per file written; failures are returned, never logged.
#pragma once

#include "folv/core/log.hpp"

namespace folv::pdf {

inline std::shared_ptr<spdlog::logger> planner_log() { return core::logger("folv_pdf::planner"); }
inline std::shared_ptr<spdlog::logger> xobject_log() { return core::logger("folv_pdf::xobject"); }
inline std::shared_ptr<spdlog::logger> writer_log() { return core::logger("folv_pdf::writer"); }

}  // namespace folv::pdf
