// Loggers by target name.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace folv::render::log {

inline constexpr std::string_view kRealRenderer = "folv_render::real_renderer";
inline constexpr std::string_view kCommands = "folvane_lib::commands";

// The logger registered under `target`; created from the default logger's sinks and
// level on first use.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace folv::render::log
