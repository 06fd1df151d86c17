// The file work of the commands that add inputs and read page sizes: each ingest and
// each page-box read runs on the runtime's blocking pool. The callers (the command
// layer) take the arguments, find or update the job, log and reply; these functions
// return at once and hand the result to `done` on the pool thread that finished the
// work (or on the calling thread when it had already finished), so no thread waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "folv/core/input.hpp"
#include "folv/core/json.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// Ingests the file at a path text: the new input, or the text of its failure.
using IngestOutcome = std::expected<folv::core::Input, std::string>;
using IngestFn = std::function<IngestOutcome(const std::string& path)>;
using PageReply = std::expected<folv::core::Json, std::string>;

// Where a result goes once the pool's work has ended.
template <class T>
using Done = std::move_only_function<void(T)>;

// `ingest_input` of the path text.
IngestOutcome ingest_path(const std::string& path);

// input_add: one ingest on the blocking pool. Fails with the ingest's text, or
// "input_add blocking task failed: {}" when the task did not complete.
void input_add_ingest(Runtime& runtime, std::string path, IngestFn ingest, Done<IngestOutcome> done);

// input_add_batch: launches the ingests in the order of `paths`, at most
// `max_in_flight` (at least 1) at once, and collects them in that order: the inputs
// added and, per failed path, its error ("Join failure: {}" for a task that did not
// complete). One failure never stops the others.
void input_add_batch_ingest(Runtime& runtime, std::vector<std::string> paths, std::size_t max_in_flight,
                            IngestFn ingest, Done<folv::core::InputAddBatchReply> done);

// input_page_size: [width, height] of the trim box of 1-based `page` of the stored
// file, in points as the page is placed.
void input_page_size_reply(Runtime& runtime, std::string stored_path, std::uint32_t page, Done<PageReply> done);

// input_page_boxes: {"media_pt": [w, h] of the visible box, "trim_pt": [w, h]}.
void input_page_boxes_reply(Runtime& runtime, std::string stored_path, std::uint32_t page, Done<PageReply> done);

}  // namespace folvane
