// Loggers by target name.
#pragma once

#include <memory>
#include <string_view>

#include "folv/core/log.hpp"

namespace folv::render::log {

// The target for the binding's success message and for the trace written after a page is
// rasterised.
inline constexpr std::string_view kRealRenderer = "folv_render::real_renderer";
inline constexpr std::string_view kCommands = "folvane_lib::commands";

using folv::core::logger;

}  // namespace folv::render::log
