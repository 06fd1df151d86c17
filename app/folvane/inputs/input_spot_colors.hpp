// input_spot_colors: the spot colour names of a PDF input, collected under a worker slot and
// kept in memory by the input's content hash, so inputs of equal content share one list.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/job_fwd.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/inputs/spot_color_cache.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// The blocking step: no names for an input that is not a PDF; a cached list; else the collected
// list, stored. A failure reads "{filename}: {collection error}" and stores nothing.
std::expected<std::vector<std::string>, std::string> spot_colors_task(const folv::core::Input& input,
                                                                      SpotColorCache& cache);

// Replies the names as a JSON array; "Job not found: {}", "Input not found: {}", the task's
// text, or "input_spot_colors blocking task failed: {}". Always takes a worker slot once the
// input is found, and gives it back as soon as the task ends.
void input_spot_colors(std::shared_ptr<AppState> state, Runtime& runtime, std::shared_ptr<SpotColorCache> cache,
                       const folv::core::Ulid& job_id, const folv::core::Ulid& input_id,
                       std::move_only_function<void(CommandResult)> reply);

}  // namespace folvane
