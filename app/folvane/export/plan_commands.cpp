/*
 * Answers two questions about a stored job without writing a file: what its plan amounts to, and
 * where a rectangle drawn on a sheet's back lies on the front. Both fetch the job by its id first
 * and turn failures into plain texts. The summary runs the export's planning stage, while the
 * rectangle needs only the bare plan, without records or marks.
 */
#include "folvane/export/plan_commands.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "folv/plan/planner.hpp"
#include "folvane/export/plan_stage.hpp"

namespace folvane {

namespace core = folv::core;
namespace plan = folv::plan;

CommandResult plan_compute(AppState& state, const core::Ulid& id, const std::function<bool()>& cancelled) {
  const auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  // Summed up as the sheets are made: neither a data merge's expansion nor every sheet's
  // marks are held.
  auto summary = summarize_plan(*job, cancelled);
  if (!summary) return std::unexpected(command_error_text(summary.error()));
  return reply_value(*summary);
}

CommandResult plan_back_to_front_rect(AppState& state, const core::Ulid& id, std::uint32_t sheet,
                                      const core::Rect& rect) {
  const auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  // NaN and infinities are refused before any planning, as mirroring them would give no usable
  // rectangle.
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.w) || !std::isfinite(rect.h)) {
    return std::unexpected(std::string("Rect values must be finite numbers"));
  }
  if (job->master_back && !job->back_is_derived) {
    return std::unexpected(
        std::string("The back master is detached: its rects are stored in the back frame, nothing to convert"));
  }
  auto plan = plan::make_planner(*job)->plan(*job);
  if (!plan) return std::unexpected(plan.error().message());

  // Searched by the sheet's own index rather than by its position in the list.
  const auto planned = std::ranges::find(plan->sheets, sheet, &plan::PlannedSheet::index);
  if (planned == plan->sheets.end()) {
    return std::unexpected(fmt::format("Sheet {} is out of range (plan has {} sheets)", sheet, plan->sheets.size()));
  }
  if (planned->back.empty()) return std::unexpected(fmt::format("Sheet {} has no back side", sheet));

  // The sheet's own half form decides first; the job's duplex setting counts only for a sheet
  // without one. A simplex job can therefore still have a back to mirror on a work-and-turn or
  // work-and-tumble sheet.
  bool tumbled = false;
  switch (planned->half_form) {
    case core::HalfForm::WorkTurn: tumbled = false; break;
    case core::HalfForm::WorkTumble: tumbled = true; break;
    case core::HalfForm::None:
      if (!job->duplex) {
        return std::unexpected(
            fmt::format("Sheet {} has no back flip (simplex), so there is no mirror to undo", sheet));
      }
      tumbled = *job->duplex == core::Duplex::ShortEdge;
      break;
  }
  // The flip is its own inverse: mirroring the back rectangle gives the front one.
  return reply_value(plan::back_rect(rect, plan->sheet_size_pt, tumbled));
}

}  // namespace folvane
