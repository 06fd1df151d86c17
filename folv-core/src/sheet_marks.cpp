/*
 * Applies the codec instantiation macro to SheetMarks and does nothing else.
 */
#include "folv/core/sheet_marks.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(SheetMarks);

}  // namespace folv::core
