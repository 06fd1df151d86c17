// The component's log targets. The page objects log one event per embedded page, the
// writer debug events per form object and page and an info event per file written;
// failures are returned, never logged.
#pragma once

#include "folv/core/log.hpp"

namespace folv::sheet {

inline std::shared_ptr<spdlog::logger> xobject_log() { return core::logger("folv_pdf::xobject"); }
inline std::shared_ptr<spdlog::logger> writer_log() { return core::logger("folv_pdf::writer"); }

}  // namespace folv::sheet
