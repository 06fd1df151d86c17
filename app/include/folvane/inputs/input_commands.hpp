// The file work of the commands that add inputs and read page sizes: each ingest and
// each page-box read runs on the runtime's blocking pool. The callers (the command
// layer) take the arguments, find or update the job, log and reply; these functions
// block their calling thread until the pool's work has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "folv/core/input.hpp"
#include "folv/core/json.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// Ingests the file at a path text: the new input, or the text of its failure.
using IngestFn = std::function<std::expected<folv::core::Input, std::string>(const std::string& path)>;

// `ingest_input` of the path text.
std::expected<folv::core::Input, std::string> ingest_path(const std::string& path);

// input_add: one ingest on the blocking pool. Fails with the ingest's text, or
// "input_add blocking task failed: {}" when the task did not complete.
std::expected<folv::core::Input, std::string> input_add_ingest(Runtime& runtime, const std::string& path,
                                                               const IngestFn& ingest = ingest_path);

// input_add_batch: launches the ingests in the order of `paths`, at most
// `max_in_flight` (at least 1) at once, and collects them in that order: the inputs
// added and, per failed path, its error ("Join failure: {}" for a task that did not
// complete). One failure never stops the others.
folv::core::InputAddBatchReply input_add_batch_ingest(Runtime& runtime, std::span<const std::string> paths,
                                                      std::size_t max_in_flight, const IngestFn& ingest = ingest_path);

// input_page_size: [width, height] of the trim box of 1-based `page` of the stored
// file, in points as the page is placed.
std::expected<folv::core::Json, std::string> input_page_size_reply(Runtime& runtime, const std::string& stored_path,
                                                                   std::uint32_t page);

// input_page_boxes: {"media_pt": [w, h] of the visible box, "trim_pt": [w, h]}.
std::expected<folv::core::Json, std::string> input_page_boxes_reply(Runtime& runtime, const std::string& stored_path,
                                                                    std::uint32_t page);

}  // namespace folvane
