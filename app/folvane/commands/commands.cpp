/*
 * Words the two failed lookups, with the id as text, so that commands report them alike.
 */
#include "folvane/commands/commands.hpp"

#include <fmt/format.h>

namespace folvane {

std::string job_not_found(const folv::core::Ulid& id) { return fmt::format("Job not found: {}", id.to_string()); }

std::string input_not_found(const folv::core::Ulid& id) { return fmt::format("Input not found: {}", id.to_string()); }

}  // namespace folvane
