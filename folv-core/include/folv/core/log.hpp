// Loggers by target, a module path such as "folv_pdf::planner". The application installs
// the process-wide default logger (sinks and filter); every target's logger is made from it.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

#include "folv/core/fmt_extern.hpp"

namespace folv::core {

// The logger registered under `target`, created from the default logger on first use.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace folv::core
