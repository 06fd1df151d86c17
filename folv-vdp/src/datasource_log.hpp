// The logger of the data sources. Its events carry paths, counts and sizes, never the
// content of a record.
#pragma once

#include <spdlog/spdlog.h>

#include "folv/core/log.hpp"

namespace folv::vdp {

inline spdlog::logger& datasource_log() {
  static const auto log = core::logger("folv_vdp::datasource");
  return *log;
}

}  // namespace folv::vdp
