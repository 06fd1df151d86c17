// The text of the archive's JSON entries, manifest.json and job.json: the pretty layout
// (two-space indent, keys in declaration order, every key written, null for an absent
// value), UTF-8 without a byte-order mark, no line break after the final "}". They are
// read back by the record engine's readers, read_json<Manifest> (after parse_manifest's
// version decision) and read_json<core::Job>.
#pragma once

#include <expected>
#include <string>

#include "folv/core/job_fwd.hpp"
#include "folv/project/error.hpp"
#include "folv/project/manifest.hpp"

namespace folv::project {

// A record holding a non-finite number where its reader wants a number is refused with
// the path of the first one ("non-finite number at master_front.cells[1].rotation_deg"):
// its null would make the entry unreadable.
std::expected<std::string, ProjectError> serialize_manifest(const Manifest& manifest);
std::expected<std::string, ProjectError> serialize_job_projectfile(const core::Job& job);

}  // namespace folv::project
