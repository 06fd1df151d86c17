/*
 * Finds the one output sheet that shows a given record by expanding the plan through a sink that
 * ends the search as soon as it can. Planning comes first, as the number of planned sheets bounds
 * that search. The overlay and the marks are then made for the kept sheet alone, and a plan
 * holding just that sheet is returned beside the base plan.
 */
#include "folvane/vdp/record_sheet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "folv/core/job.hpp"
#include "folv/plan/planner.hpp"
#include "folv/sheet/marks/sheet_marks_builder.hpp"
#include "folv/vdp/expand.hpp"

namespace folvane {

namespace core = folv::core;
namespace plan = folv::plan;
namespace sheet = folv::sheet;
namespace vdp = folv::vdp;

namespace {

struct ExpandedSheet {
  plan::PlannedSheet sheet;
  vdp::MergedSheet merged;
};

bool holds(const std::vector<vdp::MergedCell>& cells, std::uint64_t row) {
  return std::ranges::any_of(cells, [&](const vdp::MergedCell& cell) { return cell.record_index == row; });
}

// The side of `merged` that has a cell of record `row` with fields, front first.
std::optional<core::Side> side_showing(const vdp::MergedSheet& merged, std::uint64_t row) {
  // The front is tested first, so a record with cells on both sides is shown on the front.
  if (holds(merged.front, row)) return core::Side::Front;
  if (holds(merged.back, row)) return core::Side::Back;
  return std::nullopt;
}

PipelineError marks_error(const sheet::SheetMarksError& error) {
  return PipelineError(PipelineCode::MarksError, error.message());
}

}  // namespace

std::expected<RecordSheet, PipelineError> record_sheet(const core::Job& job, const vdp::Dataset& dataset,
                                                       std::uint64_t row) {
  auto planned = plan::make_planner(job)->plan(job);
  if (!planned) {
    return std::unexpected(PipelineError(PipelineCode::PlannerError, "Planning failed: " + planned.error().message()));
  }
  // A record fills a copy of every base sheet, or one cell of the one base sheet of a
  // step and repeat: either way no more sheets than the plan has.
  const std::size_t record_sheets = planned->sheets.size();
  // Filled by the sink's start callback and handed to SheetMarker below, so the marks work with
  // the whole expansion's total and not with the single sheet kept here.
  std::uint64_t total = 0;
  std::size_t seen = 0;
  std::optional<ExpandedSheet> first;
  std::optional<ExpandedSheet> chosen;
  core::Side side = core::Side::Front;
  const vdp::ExpansionSink sink{.start = [&](std::uint64_t sheets) { total = sheets; },
                                .sheet =
                                    [&](plan::PlannedSheet&& made, vdp::MergedSheet&& merged) {
                                      ++seen;
                                      if (auto shown = side_showing(merged, row)) {
                                        side = *shown;
                                        // The side was worked out from `merged` before this line
                                        // moves it away. Returning false then ends the expansion,
                                        // as no later sheet is needed.
                                        chosen = ExpandedSheet{std::move(made), std::move(merged)};
                                        return false;
                                      }
                                      // Kept as the fallback for a record that no sheet shows with
                                      // fields; later sheets don't replace it.
                                      if (!first) first = ExpandedSheet{std::move(made), std::move(merged)};
                                      // With 3 planned sheets this is true after the first and
                                      // second sheet and false after the third, where the record
                                      // can have no further sheet.
                                      return seen < record_sheets;
                                    },
                                .first_record = row};
  if (auto expanded = vdp::expand_plan_into(*planned, *job.vdp, dataset, job.imposition.kind, job.duplex, sink); !expanded) {
    return std::unexpected(vdp_expansion_error(*job.vdp, expanded.error()));
  }
  // `side` still has its initial Front here, which matches the fallback sheet.
  if (!chosen) chosen = std::move(first);
  if (!chosen) {
    // Rows count from 0 but the message counts from 1: row 0 is reported as record 1.
    return std::unexpected(PipelineError(PipelineCode::VdpExpandError,
                                         fmt::format("VDP expansion failed: record {} is on no sheet", row + 1)));
  }

  auto overlay = render_sheet_overlays(chosen->merged, rgb_overlays(job.color));
  if (!overlay) return std::unexpected(overlay.error());
  const sheet::MarkContext context = sheet::mark_context(job, sheet::local_now());
  auto marker = sheet::SheetMarker::create(context, planned->sheet_size_pt, total);
  if (!marker) return std::unexpected(marks_error(marker.error()));
  auto marks = marker->lay_out(chosen->sheet);
  if (!marks) return std::unexpected(marks_error(marks.error()));
  chosen->sheet.marks_front = std::move(marks->front);
  chosen->sheet.marks_back = std::move(marks->back);

  VdpOverlays overlays;
  // Keyed by the sheet's own index, not by its position in the written plan, and read before the
  // sheet is moved out below.
  overlays.emplace(chosen->sheet.index, std::move(*overlay));
  RecordSheet out{.plan = {.base_plan = std::move(*planned),
                           .plan = {},
                           .overlays = std::make_shared<const VdpOverlays>(std::move(overlays)),
                           .deferred = std::nullopt},
                  .side = side,
                  .page = side == core::Side::Front ? 1u : 2u};
  // Copied from `out`, because `planned` was moved from above. The copy keeps the plan-wide
  // values, while its warnings and sheets are replaced; the base plan still has both.
  out.plan.plan = out.plan.base_plan;
  out.plan.plan.warnings.clear();
  out.plan.plan.sheets.assign(1, std::move(chosen->sheet));
  return out;
}

}  // namespace folvane
