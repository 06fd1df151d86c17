/*
 * Invokes the core codec instantiation macro for the plan's SheetMarks type.
 */
#include "folv/plan/sheet_marks.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(plan::SheetMarks);

}  // namespace folv::core
