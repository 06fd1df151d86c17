#include "plan_decorators.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/job_kinds.hpp"
#include "folv/plan/mark_layout.hpp"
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

namespace {

// Whether a cell of the job may place its page larger than fitting it would: the pages it
// cuts off would print whole at the Cell scale that fits them.
bool scales_past_fit(const core::Job& job) {
  const auto past_fit = [](const core::CellDef& cell) {
    return cell.fit_mode.value_or(core::FitMode::FitInside) != core::FitMode::FitInside ||
           cell.content_scale_pct.value_or(100) > 100;
  };
  const bool own_back = job.master_back && !job.back_is_derived;
  return std::ranges::any_of(job.master_front.cells, past_fit) ||
         (own_back && std::ranges::any_of(job.master_back->cells, past_fit));
}

}  // namespace

std::expected<Plan, Refusal> GeometryCheckPlanner::checked_plan(const core::Job& job) const {
  auto plan = inner_->plan(job);
  if (!plan) return std::unexpected(Refusal{std::move(plan.error())});
  // Every geometry finding is an error; only the reported ones are made.
  const bool grid = job_needs(job).grid;
  const GeometryFindings errors = check_plan_geometry(*plan, reported_issues, grid);
  if (errors.count == 0) return std::move(*plan);
  std::string messages;
  for (std::size_t i = 0; i < errors.issues.size(); ++i) {
    if (i) messages += "; ";
    messages += errors.issues[i].message;
  }
  if (errors.count > errors.issues.size()) messages += fmt::format("; and {} more", errors.count - errors.issues.size());
  // Pages placed larger than fitting them would, with no gutters or grid named that fit them.
  if (errors.most_cut_pt > 0 && !errors.way_out_named && scales_past_fit(job))
    messages += grid ? "; set Cell scale to fit each page to its cell, or use fewer columns or rows"
                     : "; set Cell scale to fit each page to its cell";
  return std::unexpected(
      Refusal{core::CoreError::planner("the sheets cannot be printed as laid out: " + messages), errors.most_cut_pt});
}

std::expected<Plan, core::CoreError> GeometryCheckPlanner::plan(const core::Job& job) const {
  auto plan = checked_plan(job);
  if (!plan) return std::unexpected(std::move(plan.error().error));
  return std::move(*plan);
}

namespace {

// A copy of the job whose sheet is turned to `orientation`.
core::Job turned_job(const core::Job& job, core::Orientation orientation) {
  core::Job turned = job;
  auto& sheet = turned.sheet;
  if ((orientation == core::Orientation::Portrait && sheet.height_pt < sheet.width_pt) ||
      (orientation == core::Orientation::Landscape && sheet.height_pt > sheet.width_pt))
    std::swap(sheet.width_pt, sheet.height_pt);
  turned.orientation = orientation;
  return turned;
}

}  // namespace

std::expected<Plan, core::CoreError> plan_with_orientation(const Planner& inner, const core::Job& job,
                                                           core::Orientation orientation) {
  return inner.plan(turned_job(job, orientation));
}

namespace {

// How far a printed page's bleed reaches past the sheet's edges; 0 when it stays on it.
double bleed_cut(const PlacedCell& cell, core::Size sheet) {
  const core::Rect& t = cell.trim_rect_pt;
  const core::Bleed& b = cell.effective_bleed;
  return std::max({0.0, b.left - t.x, t.x + t.w + b.right - sheet.w, b.bottom - t.y, t.y + t.h + b.top - sheet.h});
}

// Whether the marks of one side fit beside its pages, as the sheet's marks are laid out
// (the slug's texts aside, which are composed only at export).
bool side_marks_fit(const std::vector<PlacedCell>& side, const std::vector<FoldLine>& folds,
                    const core::MarkConfig& marks, core::Size sheet, MasterRole role) {
  std::vector<MarkCell> cells;
  for (const PlacedCell& cell : side) {
    if (cell.hidden) continue;
    const core::Bleed& b = cell.effective_bleed;
    cells.push_back({cell.trim_rect_pt, b.left, b.right, b.top, b.bottom});
  }
  if (cells.empty()) return true;
  // As the export lays them out: layout_marks adds the fold marks' own positions itself.
  std::vector<FoldLine> lines = folds;
  if (lines.empty() && marks.fold && marks.fold->additional_positions_pt.empty())
    lines.push_back({FoldAxis::Vertical, sheet.w * 0.5});
  const TextMeasurer unmeasured = [](std::string_view, double) { return 0.0; };
  const auto layout = layout_marks({marks, cells, lines, {}, unmeasured, sheet.w, sheet.h, role});
  // A layout that cannot be made fails the export with its own error.
  return !layout || layout->fit_issues.empty();
}

}  // namespace

std::expected<PlanScore, core::CoreError> score_plan(const Plan& plan, const core::Job& job) {
  const InputIndex index(job.inputs);
  PlanScore score;
  double covered = 0;
  std::uint64_t printed_sides = 0;
  for (const auto& sheet : plan.sheets) {
    printed_sides += sheet.back.empty() ? 1 : 2;
    for (const auto* side : {&sheet.front, &sheet.back}) {
      for (const auto& cell : *side) {
        if (!cell.source || cell.hidden) continue;
        score.bleed_cut_pt = std::max(score.bleed_cut_pt, bleed_cut(cell, plan.sheet_size_pt));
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
  if (!plan.sheets.empty()) {
    const PlannedSheet& first = plan.sheets.front();
    const bool own_back = job.master_back && !job.back_is_derived;
    const core::MarkConfig& back_marks = own_back ? job.master_back->marks : job.master_front.marks;
    score.marks_fit =
        side_marks_fit(first.front, first.folds_front, job.master_front.marks, plan.sheet_size_pt, MasterRole::Front) &&
        side_marks_fit(first.back, first.folds_back, back_marks, plan.sheet_size_pt,
                       own_back ? MasterRole::OwnBack : MasterRole::FrontOnBack);
  }
  return score;
}

bool preferred(const PlanScore& a, const PlanScore& b) {
  // Less than this is the arithmetic's noise.
  constexpr double kCutSlack = 0.01;
  if (a.backs_upside_down != b.backs_upside_down) return b.backs_upside_down;
  if (a.count != b.count) return a.count > b.count;
  const bool a_whole = a.bleed_cut_pt <= kCutSlack, b_whole = b.bleed_cut_pt <= kCutSlack;
  if (a_whole != b_whole) return a_whole;
  if (!a_whole && std::abs(a.bleed_cut_pt - b.bleed_cut_pt) > kCutSlack) return a.bleed_cut_pt < b.bleed_cut_pt;
  if (a.marks_fit != b.marks_fit) return a.marks_fit;
  return a.coverage > b.coverage + 1e-9;
}

AutoOrientationPlanner::AutoOrientationPlanner(std::unique_ptr<GeometryCheckPlanner> checked)
    : checked_(checked.get()), inner_(std::move(checked)) {}

std::expected<Plan, Refusal> AutoOrientationPlanner::turned(const core::Job& job, core::Orientation orientation) const {
  if (!checked_) {
    auto plan = plan_with_orientation(*inner_, job, orientation);
    if (!plan) return std::unexpected(Refusal{std::move(plan.error())});
    return std::move(*plan);
  }
  return checked_->checked_plan(turned_job(job, orientation));
}

std::expected<Plan, core::CoreError> AutoOrientationPlanner::plan(const core::Job& job) const {
  if (auto held = check_sheet_size(sheet_size(job)); !held) return std::unexpected(std::move(held.error()));
  if (job.orientation != core::Orientation::Auto) return plan_with_orientation(*inner_, job, job.orientation);
  const auto is_planner_error = [](const Refusal& r) { return r.error.kind() == core::CoreError::Kind::Planner; };
  const auto refused = [](Refusal r) -> std::expected<Plan, core::CoreError> {
    return std::unexpected(std::move(r.error));
  };
  // One plan is held at a time: the landscape plan is scored and dropped before the
  // portrait one is made, and made again in the rarer case that it wins.
  std::expected<PlanScore, core::CoreError> l = PlanScore{};
  std::optional<Refusal> landscape_failed;
  if (auto landscape = turned(job, core::Orientation::Landscape)) l = score_plan(*landscape, job);
  else landscape_failed = std::move(landscape.error());
  auto portrait = turned(job, core::Orientation::Portrait);
  const auto landscape_plan = [&]() -> std::expected<Plan, core::CoreError> {
    auto plan = turned(job, core::Orientation::Landscape);
    if (!plan) return refused(std::move(plan.error()));
    return std::move(*plan);
  };
  if (!portrait && landscape_failed) {
    // Both refused for cut pages: the turn that cuts least is the one to tell.
    const bool landscape_cuts_less = is_planner_error(portrait.error()) && is_planner_error(*landscape_failed) &&
                                     landscape_failed->cut_pt > 0 && landscape_failed->cut_pt < portrait.error().cut_pt;
    return refused(std::move(landscape_cuts_less ? *landscape_failed : portrait.error()));
  }
  if (!portrait) return is_planner_error(portrait.error()) ? landscape_plan() : refused(std::move(portrait.error()));
  if (landscape_failed) {
    if (is_planner_error(*landscape_failed)) return std::move(*portrait);
    return refused(std::move(*landscape_failed));
  }

  auto p = score_plan(*portrait, job);
  if (!p) return std::unexpected(std::move(p.error()));
  if (!l) return std::unexpected(std::move(l.error()));
  const bool landscape_wins = preferred(*l, *p);
  if (!landscape_wins) return std::move(*portrait);
  *portrait = Plan{};
  return landscape_plan();
}

}  // namespace folv::plan
