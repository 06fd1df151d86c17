#include "folv/core/job.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(Job);
FOLV_CODEC_INSTANTIATE(JobPatch);

}  // namespace folv::core
