// Opening a project archive into a job: the archive's job (or, for archives without
// job.json, one rebuilt from the manifest), each input checked against its recorded
// hash and copied into the input cache, and the data source's file copied into the data
// cache; the job's paths then name those copies. The archive is not kept.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/job.hpp"
#include "folv/project/manifest.hpp"
#include "folvane/projects/persistence_error.hpp"

namespace folvane {

// An opened job, and what the operator is told of it, one sentence each.
struct OpenedJob {
  folv::core::Job job;
  std::vector<std::string> notices;
};

// `cache_root` holds the folders "inputs" ("{hash}.{extension}") and "data"
// ("{short hash}/{name}").
std::expected<OpenedJob, PersistenceError> load_project(const std::filesystem::path& path,
                                                        const std::filesystem::path& cache_root);

// The job of an archive written before job.json existed.
std::expected<folv::core::Job, PersistenceError> job_from_manifest(const folv::project::Manifest& manifest);

// One ASCII letter or digit at least, and nothing else.
bool is_safe_extension(std::string_view extension);

// Exactly one normal path component with no slash, backslash or colon.
bool is_plain_file_name(std::string_view name);

}  // namespace folvane
