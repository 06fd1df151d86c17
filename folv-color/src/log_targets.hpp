// The component's log targets: a debug event per profile opened and per pixel buffer
// transformed, an info event per pixel transform built.
#pragma once

#include "folv/core/log.hpp"

namespace folv::color {

inline std::shared_ptr<spdlog::logger> profile_log() { return core::logger("folv_color::profile"); }
inline std::shared_ptr<spdlog::logger> transform_log() { return core::logger("folv_color::transform"); }

}  // namespace folv::color
