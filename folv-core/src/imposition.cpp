#include "folv/core/imposition.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(ImpositionConfig);
FOLV_CODEC_INSTANTIATE(Binding);

}  // namespace folv::core
