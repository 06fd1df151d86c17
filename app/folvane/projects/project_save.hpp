// Saving a job of the job store as a project archive: every input file and the data
// source's file are read from where the job records them, checked against their
// recorded hashes, named inside the archive by their content, and written with a copy
// of the job whose paths name those entries. The job itself is not changed.
#pragma once

#include <expected>
#include <filesystem>

#include "folv/core/job_fwd.hpp"
#include "folvane/projects/persistence_error.hpp"

namespace folvane {

std::expected<void, PersistenceError> save_project(const folv::core::Job& job, const std::filesystem::path& path);

// The data source's stored path, when the job has data-merge settings with a source.
std::string* data_source_path(folv::core::Job& job);

}  // namespace folvane
