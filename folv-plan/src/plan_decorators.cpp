#include "plan_decorators.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "folv/plan/cell_placement.hpp"
#include "folv/plan/plan_geometry.hpp"
#include "folv/plan/plan_limits.hpp"
#include "sheet_grid.hpp"

namespace folv::plan {

namespace {

void hide_cells(std::vector<PlacedCell>& cells, const core::Master& master) {
  for (auto& cell : cells) {
    if (cell.cell_index >= master.cells.size() || !master.cells[cell.cell_index].hidden) continue;
    cell.source.reset();
    cell.hidden = true;
    cell.bleed = {};
  }
}

// The geometry check reports at most this many messages in its error.
constexpr std::size_t reported_issues = 3;

}  // namespace

std::expected<Plan, core::CoreError> HiddenCellsPlanner::plan(const core::Job& job) const {
  auto plan = inner_->plan(job);
  if (!plan) return plan;
  const core::Master& back = job.master_back && !job.back_is_derived ? *job.master_back : job.master_front;
  for (auto& sheet : plan->sheets) {
    hide_cells(sheet.front, job.master_front);
    hide_cells(sheet.back, back);
    limit_bleed_to_neighbours(sheet.front, job.bleed.retain_trim_size);
    limit_bleed_to_neighbours(sheet.back, job.bleed.retain_trim_size);
  }
  return plan;
}

std::expected<Plan, core::CoreError> GeometryCheckPlanner::plan(const core::Job& job) const {
  auto plan = inner_->plan(job);
  if (!plan) return plan;
  // Every geometry finding is an error; only the reported ones are made.
  const GeometryFindings errors = check_plan_geometry(*plan, reported_issues);
  if (errors.count == 0) return plan;
  std::string messages;
  for (std::size_t i = 0; i < errors.issues.size(); ++i) {
    if (i) messages += "; ";
    messages += errors.issues[i].message;
  }
  return std::unexpected(
      core::CoreError::planner(fmt::format("invalid plan geometry ({} issue(s)): {}", errors.count, messages)));
}

std::expected<Plan, core::CoreError> plan_with_orientation(const Planner& inner, const core::Job& job,
                                                           core::Orientation orientation) {
  core::Job turned = job;
  auto& sheet = turned.sheet;
  if ((orientation == core::Orientation::Portrait && sheet.height_pt < sheet.width_pt) ||
      (orientation == core::Orientation::Landscape && sheet.height_pt > sheet.width_pt))
    std::swap(sheet.width_pt, sheet.height_pt);
  turned.orientation = orientation;
  return inner.plan(turned);
}

std::expected<PlanScore, core::CoreError> score_plan(const Plan& plan, const std::vector<core::Input>& inputs) {
  const InputIndex index(inputs);
  PlanScore score;
  double covered = 0;
  std::uint64_t printed_sides = 0;
  for (const auto& sheet : plan.sheets) {
    printed_sides += sheet.back.empty() ? 1 : 2;
    for (const auto* side : {&sheet.front, &sheet.back}) {
      for (const auto& cell : *side) {
        if (!cell.source || cell.hidden) continue;
        auto size = page_size_of(index, cell.source->input, cell.source->page);
        if (!size) return std::unexpected(std::move(size.error()));
        const Transform& t = cell.transform;
        const double placed = std::abs(t.a * t.d - t.b * t.c) * size->w * size->h;
        const double cell_area = cell.cell_rect_pt.w * cell.cell_rect_pt.h;
        covered += std::isnan(cell_area) ? placed : std::min(placed, cell_area);
        ++score.count;
      }
    }
  }
  const double printed = plan.sheet_size_pt.w * plan.sheet_size_pt.h * static_cast<double>(printed_sides);
  score.coverage = printed > 0 ? covered / printed : 0;
  score.backs_upside_down = std::ranges::any_of(
      plan.warnings, [](const PlanWarning& w) { return std::holds_alternative<plan_warning::BacksUpsideDown>(w); });
  return score;
}

std::expected<Plan, core::CoreError> AutoOrientationPlanner::plan(const core::Job& job) const {
  if (auto held = check_sheet_size(sheet_size(job)); !held) return std::unexpected(std::move(held.error()));
  if (job.orientation != core::Orientation::Auto) return plan_with_orientation(*inner_, job, job.orientation);
  const auto turned = [&](core::Orientation orientation) { return plan_with_orientation(*inner_, job, orientation); };
  // One plan is held at a time: the landscape plan is scored and dropped before the
  // portrait one is made, and made again in the rarer case that it wins.
  std::expected<PlanScore, core::CoreError> l = PlanScore{};
  std::optional<core::CoreError> landscape_failed;
  if (auto landscape = turned(core::Orientation::Landscape)) l = score_plan(*landscape, job.inputs);
  else landscape_failed = std::move(landscape.error());
  auto portrait = turned(core::Orientation::Portrait);
  const auto is_planner_error = [](const core::CoreError& e) { return e.kind() == core::CoreError::Kind::Planner; };
  if (!portrait && landscape_failed) return portrait;
  if (!portrait) return is_planner_error(portrait.error()) ? turned(core::Orientation::Landscape) : std::move(portrait);
  if (landscape_failed) {
    if (is_planner_error(*landscape_failed)) return portrait;
    return std::unexpected(std::move(*landscape_failed));
  }

  auto p = score_plan(*portrait, job.inputs);
  if (!p) return std::unexpected(std::move(p.error()));
  if (!l) return std::unexpected(std::move(l.error()));
  // A plan whose backs fold upside down cannot be printed as the job turns it.
  const bool landscape_wins =
      p->backs_upside_down != l->backs_upside_down
          ? p->backs_upside_down
          : p->count < l->count || (p->count == l->count && l->coverage > p->coverage + 1e-9);
  if (!landscape_wins) return portrait;
  *portrait = Plan{};
  return turned(core::Orientation::Landscape);
}

}  // namespace folv::plan
