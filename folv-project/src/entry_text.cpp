#include "folv/project/entry_text.hpp"

#include <fmt/format.h>

#include "folv/core/non_finite.hpp"

namespace folv::project {

namespace {

template <class T>
std::expected<std::string, ProjectError> entry_text(const T& record) {
  if (auto path = core::find_non_finite(record))
    return std::unexpected(ProjectError::json(fmt::format("non-finite number at {}", *path)));
  return core::to_json_text_pretty(record);
}

}  // namespace

std::expected<std::string, ProjectError> serialize_manifest(const Manifest& manifest) { return entry_text(manifest); }

std::expected<std::string, ProjectError> serialize_job_projectfile(const core::Job& job) { return entry_text(job); }

}  // namespace folv::project
