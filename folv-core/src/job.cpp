#include "folv/core/job.hpp"

namespace folv::core {

Job::Job() = default;
Job::Job(const Job&) = default;
Job::Job(Job&&) noexcept = default;
Job& Job::operator=(const Job&) = default;
Job& Job::operator=(Job&&) noexcept = default;
Job::~Job() = default;

FOLV_CODEC_INSTANTIATE(Job);
FOLV_CODEC_INSTANTIATE(JobPatch);

}  // namespace folv::core
