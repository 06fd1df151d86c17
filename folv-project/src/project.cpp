#include "folv/project/project.hpp"

namespace folv::project {

void manifest_from_job(Project& project, const core::Job& job) {
  project.manifest.update_from_job(job);
  project.job = job;
  project.dirty = true;
}

std::optional<std::string_view> Project::data_file(std::string_view name) const {
  const auto it = data_files.find(std::string(name));
  if (it == data_files.end()) return std::nullopt;
  return it->second;
}

}  // namespace folv::project
