#include "folv/project/project.hpp"

namespace folv::project {

void manifest_from_job(Project& project, const core::Job& job) {
  project.manifest.update_from_job(job);
  project.job = job;
  project.dirty = true;
}

}  // namespace folv::project
