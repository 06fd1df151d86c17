// The input commands on the job store: adding files to a job, and the page sizes of an
// input found in any stored job. The file work runs on the runtime's blocking pool and
// these bodies return at once: `reply` is called once, when that work has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folv/core/id.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/inputs/input_commands.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// Ingests the file, then appends it to the stored job: {"input_id", "input"}. The file
// stays in the input cache when the job is unknown.
void input_add(std::shared_ptr<AppState> state, Runtime& runtime, const folv::core::Ulid& id, std::string path,
               ReplyFn reply, IngestFn ingest = ingest_path);

// Ingests the files, at most the current worker maximum at once, and appends those that
// were ingested to the stored job in the order of `paths`: {"added", "failed"}.
void input_add_batch(std::shared_ptr<AppState> state, Runtime& runtime, const folv::core::Ulid& id,
                     std::vector<std::string> paths, ReplyFn reply, IngestFn ingest = ingest_path);

// [width, height] of the trim box of the input's page.
void input_page_size(AppState& state, Runtime& runtime, const folv::core::Ulid& input_id, std::uint32_t page,
                     ReplyFn reply);
// {"media_pt", "trim_pt"} of the input's page.
void input_page_boxes(AppState& state, Runtime& runtime, const folv::core::Ulid& input_id, std::uint32_t page,
                      ReplyFn reply);

}  // namespace folvane
