#include "folv/core/geometry.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(SheetDef);

}  // namespace folv::core
