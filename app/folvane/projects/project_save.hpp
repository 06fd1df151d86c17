// Saving a job of the job store as a project archive: every input file and the data
// source's file are read from where the job records them (an input whose stored copy is
// gone from the file it was added from, when that still holds it), checked against their
// recorded hashes, named inside the archive by their content, and written with a copy
// of the job whose paths name those entries. The job itself is not changed.
#pragma once

#include <expected>
#include <filesystem>
#include <map>

#include "folv/core/id.hpp"

#include "folv/core/job_fwd.hpp"
#include "folvane/projects/persistence_error.hpp"

namespace folvane {

// Where inputs were added from in this run of the program, by input id.
using InputOriginPaths = std::map<folv::core::Ulid, std::filesystem::path>;

std::expected<void, PersistenceError> save_project(const folv::core::Job& job, const std::filesystem::path& path,
                                                   const InputOriginPaths& origins = {});

// The data source's stored path, when the job has data-merge settings with a source.
std::string* data_source_path(folv::core::Job& job);

}  // namespace folvane
