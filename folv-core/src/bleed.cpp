#include "folv/core/bleed.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(BleedConfig);
FOLV_CODEC_INSTANTIATE(CreepConfig);
FOLV_CODEC_INSTANTIATE(CoverSpec);

}  // namespace folv::core
