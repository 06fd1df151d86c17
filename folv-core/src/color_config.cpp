#include "folv/core/color_config.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(ColorConfig);

}  // namespace folv::core
