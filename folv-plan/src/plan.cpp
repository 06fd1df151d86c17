/*
 * Maps front rectangles and folds onto the back of a turned sheet, and writes plans and input ids
 * as text.
 */
#include "folv/plan/plan.hpp"

#include "folv/plan/plan_summary.hpp"

namespace folv::plan {

core::Rect back_rect(const core::Rect& front, core::Size sheet, bool tumbled) {
  core::Rect back = front;
  // One axis is mirrored, and tumbled swaps which. On an untumbled sheet 200 wide and 300 high, x
  // = 20 with w = 50 becomes 200 - 20 - 50 = 130.
  if ((sheet.w <= sheet.h) != tumbled) back.x = sheet.w - front.x - front.w;
  else back.y = sheet.h - front.y - front.h;
  return back;
}

FoldLine back_fold(const FoldLine& front, core::Size sheet, bool tumbled) {
  FoldLine back = front;
  const bool across_width = (sheet.w <= sheet.h) != tumbled;
  // A fold along the unmirrored axis keeps its position.
  if (front.axis == FoldAxis::Vertical && across_width) back.position_pt = sheet.w - front.position_pt;
  if (front.axis == FoldAxis::Horizontal && !across_width) back.position_pt = sheet.h - front.position_pt;
  return back;
}

std::string debug_input_id(const core::InputId& id) { return "InputId(" + id.to_string() + ")"; }

}  // namespace folv::plan

namespace folv::core {

void Codec<plan::Plan>::write(std::string& out, const plan::Plan& plan) {
  write_text(out, plan::PlanSummary::of(plan));
}

}  // namespace folv::core
