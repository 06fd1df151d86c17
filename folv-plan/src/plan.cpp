#include "folv/plan/plan.hpp"

#include "folv/plan/plan_summary.hpp"

namespace folv::plan {

core::Rect back_rect(const core::Rect& front, core::Size sheet, bool tumbled) {
  core::Rect back = front;
  if ((sheet.w <= sheet.h) != tumbled) back.x = sheet.w - front.x - front.w;
  else back.y = sheet.h - front.y - front.h;
  return back;
}

std::string debug_input_id(const core::InputId& id) { return "InputId(" + id.to_string() + ")"; }

}  // namespace folv::plan

namespace folv::core {

void Codec<plan::Plan>::write(std::string& out, const plan::Plan& plan) {
  write_text(out, plan::PlanSummary::of(plan));
}

}  // namespace folv::core
