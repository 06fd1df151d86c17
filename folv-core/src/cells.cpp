#include "folv/core/cells.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(Master);

}  // namespace folv::core
