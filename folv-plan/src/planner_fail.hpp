// The planners' own failures: the Planner variant of the shared error.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "folv/core/error.hpp"

namespace folv::plan {

inline std::unexpected<core::CoreError> fail(std::string text) {
  return std::unexpected(core::CoreError::planner(std::move(text)));
}

}  // namespace folv::plan
