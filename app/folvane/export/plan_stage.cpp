/*
 * Turns a job into a plan of output sheets with their marks and data-merge overlays, in one of two
 * ways. build_plan makes and holds the finished sheets; plan_export plans the base sheets, loads
 * the records and counts the output sheets, but leaves the making to OutputSheets. Both plan
 * before they load records, and both keep the unmarked base plan beside the output plan.
 * summarize_plan walks the deferred sheets and gathers their warnings as they pass. Failures of
 * the planner, the expansion and the marks become PipelineErrors on the way out.
 */
#include "folvane/export/plan_stage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "folv/core/error.hpp"
#include "folv/core/job.hpp"
#include "folv/core/log.hpp"
#include "folv/core/text.hpp"
#include "folv/plan/folding_turn.hpp"
#include "folv/plan/planner.hpp"
#include "folv/sheet/pdfx/validator.hpp"
#include "folv/vdp/datasource.hpp"
#include "folv/vdp/overlay.hpp"
#include "folvane/export/annotation_notices.hpp"
#include "folvane/export/layer_notices.hpp"
#include "folvane/export/raster_notices.hpp"
#include "folvane/export/output_sheets.hpp"
#include "folvane/export/reading_notices.hpp"

namespace folvane {

namespace core = folv::core;
namespace plan = folv::plan;
namespace sheet = folv::sheet;
namespace vdp = folv::vdp;

namespace {

PipelineError expand_error(std::string text) {
  return PipelineError(PipelineCode::VdpExpandError, "VDP expansion failed: " + text);
}

// The file name of the source's stored path, or the whole path when it has none.
std::string source_file_name(const core::VdpSource& source) {
  // Each kind of source must have a stored_path of type std::string, or this visit does not
  // compile. The reference points into `source`, so no copy is made.
  const std::string& stored = std::visit([](const auto& s) -> const std::string& { return s.stored_path; }, source);
  const std::filesystem::path path(stored);
  const std::string name = path.filename().string();
  return core::text::utf8_lossy(name.empty() ? stored : name);
}

// `count` × `records` as a page count of the expanded plan.
std::expected<std::uint32_t, PipelineError> pages_times(std::uint32_t count, std::uint64_t records) {
  // Dividing the limit avoids the overflow that multiplying first could cause. For 4 pages the
  // limit is 1073741823 records; one more would make 4294967296 pages, which no longer fits in 32
  // bits. A count of zero skips the division and gives zero.
  if (count != 0 && records > std::numeric_limits<std::uint32_t>::max() / count) {
    return std::unexpected(expand_error(fmt::format("{} pages × {} records is more than {} pages", count, records,
                                                    std::numeric_limits<std::uint32_t>::max())));
  }
  return static_cast<std::uint32_t>(count * records);
}

// The plan without its sheets and warnings, which it keeps.
plan::Plan plan_header(plan::Plan& plan) {
  // The sheets and warnings are moved aside so that the copy below does not duplicate them, then
  // moved back. That is why the plan is taken by non-const reference although it ends up
  // unchanged.
  std::vector<plan::PlannedSheet> sheets = std::move(plan.sheets);
  std::vector<plan::PlanWarning> warnings = std::move(plan.warnings);
  plan::Plan header = plan;
  plan.sheets = std::move(sheets);
  plan.warnings = std::move(warnings);
  return header;
}

// The records of the data merge, or the stage's error.
std::expected<vdp::Dataset, PipelineError> merge_dataset(const core::VdpConfig& settings,
                                                         const std::function<bool()>& cancelled) {
  if (!settings.source) {
    return std::unexpected(
        PipelineError(PipelineCode::VdpNoSource, "VDP is configured but no data source is attached"));
  }
  auto loaded = load_vdp_dataset(settings, cancelled);
  // Checked only after a failed load, so that a query stopped by the user is reported as a
  // cancellation and not as a data source error. A load that finished is kept even if the user
  // cancels just then.
  if (!loaded && cancelled && cancelled()) return std::unexpected(PipelineError::cancelled());
  if (!loaded)
    return std::unexpected(PipelineError(PipelineCode::VdpDatasetError, "VDP dataset load failed: " + loaded.error()));
  // The inner optional is filled, because it is empty only without a source and that case returned
  // above.
  return std::move(**loaded);
}

// The header of `planned` expanded over `records`: where each record takes the whole
// plan its page counts multiply; where each takes a cell they stay.
std::expected<plan::Plan, PipelineError> merged_header(const core::Job& job, plan::Plan& planned,
                                                       std::uint64_t records) {
  plan::Plan header = plan_header(planned);
  // No records is not an error here: the counts stay as they are, and the expansion that follows
  // reports the empty data source. Otherwise a plan that uses 16 pages, merged over 100 records,
  // uses 1600.
  if (core::record_merge(job.imposition.kind) == core::RecordMerge::PerCell || records == 0) return header;
  auto used = pages_times(planned.total_pages_used, records);
  if (!used) return std::unexpected(used.error());
  auto padded = pages_times(planned.padded_pages, records);
  if (!padded) return std::unexpected(padded.error());
  header.total_pages_used = *used;
  header.padded_pages = *padded;
  return header;
}

// The base sheets of the planner's EmptyBackSide warnings, ascending.
std::vector<std::uint32_t> empty_back_sheets(const plan::Plan& planned) {
  std::vector<std::uint32_t> sheets;
  for (const plan::PlanWarning& warning : planned.warnings) {
    if (const auto* empty = std::get_if<plan::plan_warning::EmptyBackSide>(&warning)) sheets.push_back(empty->sheet);
  }
  // repeats_empty_back searches this list by halves, which works only on a sorted one.
  std::ranges::sort(sheets);
  return sheets;
}

// Whether output sheet `index` of a data merge repeats a base sheet whose back is empty:
// its base sheet is ((index - 1) mod base sheets) + 1.
bool repeats_empty_back(const plan::Plan& planned, const std::vector<std::uint32_t>& empty_backs,
                        std::uint32_t index) {
  const auto base_sheets = static_cast<std::uint32_t>(std::max<std::size_t>(planned.sheets.size(), 1));
  // Sheets count from 1, hence the shift down and up again. With 4 base sheets, output sheet 6
  // gives (6 - 1) mod 4 + 1 = 2, so it warns if base sheet 2 has an empty back. The minimum of 1
  // above keeps the modulo from dividing by zero for a plan without sheets.
  return std::ranges::binary_search(empty_backs, (index - 1) % base_sheets + 1);
}

// The planned plan expanded over the records, with the overlays of every output sheet.
std::expected<PlanOutput, PipelineError> merge_data(const core::Job& job, plan::Plan planned,
                                                    const std::function<bool()>& cancelled) {
  // The caller must have checked that the job has a data merge.
  const core::VdpConfig& settings = *job.vdp;
  auto dataset = merge_dataset(settings, cancelled);
  if (!dataset) return std::unexpected(dataset.error());
  const std::uint64_t records = dataset->records.size();
  // Copies the header while `planned` keeps its sheets, which the expansion and the empty-back
  // test below still read. `planned` may be moved into the output only once the expansion has
  // returned.
  auto header = merged_header(job, planned, records);
  if (!header) return std::unexpected(header.error());
  plan::Plan expanded = std::move(*header);

  const std::vector<std::uint32_t> empty_backs = empty_back_sheets(planned);

  const bool rgb = rgb_overlays(job.color);
  VdpOverlays overlays;
  // The sink can only answer true or false, so the reason for a stop waits here until the
  // expansion returns.
  std::optional<PipelineError> failed;
  vdp::ExpansionSink sink{.start = [&](std::uint64_t sheets) { expanded.sheets.reserve(sheets); },
                          .sheet =
                              [&](plan::PlannedSheet&& out, vdp::MergedSheet&& merged) {
                                // Drawn while the merged sheet is at hand, so its merged fields
                                // need not be kept; only the finished overlay is stored, under the
                                // sheet's index.
                                auto drawn = render_sheet_overlays(merged, rgb);
                                if (!drawn) {
                                  failed = std::move(drawn.error());
                                  return false;
                                }
                                overlays.insert_or_assign(merged.sheet_index, std::move(*drawn));
                                // The planner warned about base sheets only, so the warning is
                                // made anew under each output sheet's own number.
                                if (repeats_empty_back(planned, empty_backs, out.index))
                                  expanded.warnings.emplace_back(plan::plan_warning::EmptyBackSide{out.index});
                                expanded.sheets.push_back(std::move(out));
                                return true;
                              }};
  auto done = vdp::expand_plan_into(planned, settings, *dataset, job.imposition.kind, job.duplex, sink);
  if (!done) return std::unexpected(vdp_expansion_error(settings, done.error()));
  // Stopping the sink need not make the expansion itself fail, so a drawing failure has to be
  // looked for separately.
  if (failed) return std::unexpected(std::move(*failed));
  // Counts only: the records themselves never reach the log.
  core::logger("folvane_lib::pipeline")
      ->info("VDP plan expanded records={} sheets={}", records, expanded.sheets.size());

  PlanOutput output{.base_plan = std::move(planned),
                    .plan = std::move(expanded),
                    .overlays = std::make_shared<const VdpOverlays>(std::move(overlays)),
                    .deferred = std::nullopt};
  // Marks are laid out last and on the expanded plan, so they belong to the output sheets and the
  // base plan stays without them.
  if (auto marked = apply_sheet_marks(job, output.plan); !marked) return std::unexpected(marked.error());
  return output;
}

// The number of sheets the expansion of `planned` over `dataset` makes, with the
// expansion's checks (placeholder pattern, records, layout, bounds) and the merge of
// the first sheet.
std::expected<std::uint64_t, PipelineError> merged_sheet_count(const core::Job& job, const plan::Plan& planned,
                                                               const vdp::Dataset& dataset) {
  std::uint64_t count = 0;
  // The start callback receives the full count before any sheet is handed over. The sheet callback
  // then ends the expansion at the first sheet, so counting does not cost the merge of the rest.
  const vdp::ExpansionSink sink{.start = [&](std::uint64_t sheets) { count = sheets; },
                                .sheet = [](plan::PlannedSheet&&, vdp::MergedSheet&&) { return false; }};
  auto done = vdp::expand_plan_into(planned, *job.vdp, dataset, job.imposition.kind, job.duplex, sink);
  if (!done) return std::unexpected(vdp_expansion_error(*job.vdp, done.error()));
  return count;
}

std::expected<plan::Plan, PipelineError> plan_job(const core::Job& job) {
  std::expected<plan::Plan, core::CoreError> planned = plan::make_planner(job)->plan(job);
  if (!planned) {
    return std::unexpected(PipelineError(PipelineCode::PlannerError, "Planning failed: " + planned.error().message()));
  }
  return std::move(*planned);
}

}  // namespace

// Without a source the result is an empty optional, not an error; merge_dataset turns that case
// into an error of its own beforehand.
std::expected<std::optional<vdp::Dataset>, std::string> load_vdp_dataset(const core::VdpConfig& settings,
                                                                         const std::function<bool()>& cancelled) {
  if (!settings.source) return std::nullopt;
  auto loaded = vdp::load_source(*settings.source, cancelled);
  if (!loaded) return std::unexpected(loaded.error().message());
  return std::optional<vdp::Dataset>(std::move(*loaded));
}

namespace {

// The failure of field `i` of `cell`, naming the sheet, the record and, for a text, its
// field (the record's column, or a counter).
PipelineError overlay_failure(std::uint32_t sheet_index, const vdp::MergedCell& cell, std::size_t i,
                              const vdp::VdpBridgeError& error) {
  const auto* text = std::get_if<vdp::merged_field::Text>(&cell.fields[i]);
  // Record and command are shown counting from 1: record index 0 with field 2 reads "record 1,
  // command 3". The cell index is shown as it is stored.
  return PipelineError(PipelineCode::VdpExpandError,
                       fmt::format("VDP overlay render failed (sheet {}, {}, cell {}, record {}, command {}{}): {}",
                                   sheet_index, cell.side == core::Side::Front ? "Front" : "Back", cell.cell_index,
                                   cell.record_index + 1, i + 1,
                                   text ? ", field " + core::text::quoted(text->name) : std::string(),
                                   error.message()));
}

// Walks cells and fields in the same order as render_side_overlays and stops at the first failure,
// but produces no content.
std::expected<void, PipelineError> check_side_overlays(std::uint32_t sheet_index,
                                                       std::span<const vdp::MergedCell> cells) {
  for (const vdp::MergedCell& cell : cells) {
    for (std::size_t i = 0; i < cell.fields.size(); ++i) {
      if (auto checked = vdp::check_overlay(cell.fields[i]); !checked)
        return std::unexpected(overlay_failure(sheet_index, cell, i, checked.error()));
    }
  }
  return {};
}

}  // namespace

std::expected<SideOverlay, PipelineError> render_side_overlays(std::uint32_t sheet_index,
                                                               std::span<const vdp::MergedCell> cells, bool rgb) {
  // One glyph collection is passed through all fields of the side, while their fragments are
  // appended to one content string. The two belong together, so a field must be drawn into both or
  // the side given up.
  SideOverlay side;
  for (const vdp::MergedCell& cell : cells) {
    for (std::size_t i = 0; i < cell.fields.size(); ++i) {
      auto fragment = vdp::render_overlays(cell.fields[i], rgb, side.glyphs);
      if (!fragment) return std::unexpected(overlay_failure(sheet_index, cell, i, fragment.error()));
      side.content += *fragment;
    }
  }
  return side;
}

std::expected<void, PipelineError> check_sheet_overlays(const vdp::MergedSheet& merged) {
  // A fault on the back is reported only when the front has none.
  if (auto front = check_side_overlays(merged.sheet_index, merged.front); !front) return front;
  return check_side_overlays(merged.sheet_index, merged.back);
}

std::expected<sheet::SheetOverlay, PipelineError> render_sheet_overlays(const vdp::MergedSheet& merged, bool rgb) {
  // Each side gets its own content and glyphs, and a failure on either gives up the whole sheet.
  auto front = render_side_overlays(merged.sheet_index, merged.front, rgb);
  if (!front) return std::unexpected(front.error());
  auto back = render_side_overlays(merged.sheet_index, merged.back, rgb);
  if (!back) return std::unexpected(back.error());
  return sheet::SheetOverlay{.front = std::move(front->content),
                             .back = std::move(back->content),
                             .front_glyphs = std::move(front->glyphs),
                             .back_glyphs = std::move(back->glyphs)};
}

// Adds the marks to `plan` itself. The context comes from the caller, so the same step serves
// contexts other than the job's own.
std::expected<void, PipelineError> apply_marks_with(const sheet::MarkContext& context, plan::Plan& plan) {
  if (auto built = sheet::build_sheet_marks(plan, context); !built) {
    return std::unexpected(PipelineError(PipelineCode::MarksError, built.error().message()));
  }
  return {};
}

std::expected<void, PipelineError> apply_sheet_marks(const core::Job& job, plan::Plan& plan) {
  // The time is read at this call, so the sheets of one plan marked here share one time.
  return apply_marks_with(sheet::mark_context(job, sheet::local_now()), plan);
}

PipelineError vdp_expansion_error(const core::VdpConfig& settings, const vdp::VdpBridgeError& error) {
  if (error.is_no_records()) {
    // The source is dereferenced unchecked: settings passed here must have one, which
    // merge_dataset ensures before an expansion starts.
    return PipelineError(PipelineCode::VdpEmptyDataset,
                         fmt::format("The VDP data source {} has no records", source_file_name(*settings.source)));
  }
  return expand_error(error.message());
}

std::string command_error_text(const PipelineError& error) {
  // A cancelled command answers with the core library's cancellation text instead of the export's
  // own message; other errors keep theirs.
  if (error.code() == PipelineCode::Cancelled) return core::CoreError::cancelled().message();
  return error.message();
}

// CMYK for pass-through and CMYK output profiles, RGB otherwise.
bool rgb_overlays(const core::ColorConfig& color) {
  // Mode PerInput goes by the output profile as well, whether or not an input is flagged for
  // conversion.
  return color.mode != core::ColorMode::PassThrough && !sheet::is_cmyk_profile(color.output_profile);
}

std::expected<PlanOutput, PipelineError> build_plan(const core::Job& job, const std::function<bool()>& cancelled) {
  auto planned = plan_job(job);
  if (!planned) return std::unexpected(planned.error());
  if (job.vdp) return merge_data(job, std::move(*planned), cancelled);
  PlanOutput output{.base_plan = std::move(*planned), .plan = {}, .overlays = nullptr, .deferred = std::nullopt};
  // A copy rather than a move: the marks below go onto the output plan only, and the base plan
  // keeps its sheets unmarked.
  output.plan = output.base_plan;
  if (auto marked = apply_sheet_marks(job, output.plan); !marked) return std::unexpected(marked.error());
  return output;
}

// Holds no output sheets: the returned plan is a header, and `deferred` carries what is needed to
// make them later. The job must stay the same until they are made, since OutputSheets reads it
// again.
std::expected<PlanOutput, PipelineError> plan_export(const core::Job& job, const std::function<bool()>& cancelled) {
  auto planned = plan_job(job);
  if (!planned) return std::unexpected(planned.error());
  DeferredSheets deferred{
      .marks = sheet::mark_context(job, sheet::local_now()), .dataset = nullptr, .count = planned->sheets.size()};
  std::optional<plan::Plan> header;
  if (job.vdp) {
    auto dataset = merge_dataset(*job.vdp, cancelled);
    if (!dataset) return std::unexpected(dataset.error());
    // A page count too large for the plan is found here, before the expansion is started.
    auto merged = merged_header(job, *planned, dataset->records.size());
    if (!merged) return std::unexpected(merged.error());
    auto count = merged_sheet_count(job, *planned, *dataset);
    if (!count) return std::unexpected(count.error());
    core::logger("folvane_lib::pipeline")
        ->info("VDP plan expands as written records={} sheets={}", dataset->records.size(), *count);
    header = std::move(*merged);
    // Moved only now, after the count and the log line have read it; the sheets made later share
    // it without copying the records.
    deferred.dataset = std::make_shared<const vdp::Dataset>(std::move(*dataset));
    deferred.count = *count;
  } else {
    header = plan_header(*planned);
  }
  PlanOutput output{.base_plan = std::move(*planned),
                    .plan = std::move(*header),
                    .overlays = nullptr,
                    .deferred = std::move(deferred)};
  const auto ignore = [](const plan::PlannedSheet&, const sheet::SheetOverlay*) -> std::expected<void, PipelineError> {
    return {};
  };
  // Makes the first sheet and throws it away, so that marks or fields that fail on it end the
  // planning stage rather than surfacing once writing has begun. It needs the finished output,
  // because OutputSheets refers to it instead of copying it.
  if (auto first = OutputSheets(job, output).for_each(ignore, 1); !first) return std::unexpected(first.error());
  return output;
}

// Turns the planner's warnings about backs that would read upside down into an error. It names the
// first sheet warned about and counts the rest: warnings for sheets 3, 5 and 8 end in "(sheet 3
// and 2 more)".
std::expected<void, PipelineError> check_backs_fold_upright(const core::Job& job, const plan::Plan& planned) {
  std::optional<std::uint32_t> first;
  std::size_t count = 0;
  for (const plan::PlanWarning& warning : planned.warnings) {
    const auto* upside_down = std::get_if<plan::plan_warning::BacksUpsideDown>(&warning);
    if (!upside_down) continue;
    if (!first) first = upside_down->sheet;
    ++count;
  }
  // The message depends on the duplex setting, so a job without one passes whatever the warnings
  // say.
  if (!first || !job.duplex) return {};
  const std::string more = count > 1 ? fmt::format(" and {} more", count - 1) : "";
  return std::unexpected(PipelineError(PipelineCode::PlannerError,
                                       fmt::format("Planning failed: {} (sheet {}{})",
                                                   plan::upside_down_text(*job.duplex), *first, more)));
}

std::expected<plan::PlanSummary, PipelineError> summarize_plan(const core::Job& job,
                                                               const std::function<bool()>& cancelled) {
  auto planned = plan_export(job, cancelled);
  if (!planned) return std::unexpected(planned.error());
  const plan::Plan& base = planned->base_plan;
  // The notices are added to the header before the summary is built from it. They leave `base`
  // alone, which refers to the separate base plan.
  add_layer_notices(job, planned->plan);
  if (auto read = add_reading_notices(job, planned->plan, cancelled); !read) return std::unexpected(read.error());
  add_raster_notices(job, planned->plan);
  add_annotation_notices(job, planned->plan);
  plan::PlanSummary summary(planned->plan);
  // A data merge carries only the empty backs over to its output sheets; the marks'
  // warnings come from the walk.
  const std::vector<std::uint32_t> empty_backs = job.vdp ? empty_back_sheets(base) : std::vector<std::uint32_t>{};
  // The header came without the planner's warnings, so a plain job takes them from the base plan
  // in one go. The walk then adds empty backs for a data merge only, or a plain job would list
  // them twice.
  if (!job.vdp) summary.add_warnings(base.warnings);
  const auto each = [&](const plan::PlannedSheet& sheet, const SheetFindings& found) -> std::expected<void, PipelineError> {
    if (job.vdp && repeats_empty_back(base, empty_backs, sheet.index))
      summary.add_warning(plan::plan_warning::EmptyBackSide{sheet.index});
    if (!found.marks_fit) summary.add_warning(plan::plan_warning::MarksDoNotFit{sheet.index});
    if (found.inks_printable_margin) summary.add_warning(plan::plan_warning::InkInPrintableMargin{sheet.index});
    // Each sheet is summed up during its call and not kept, since its marks are valid only that
    // long.
    summary.add_sheet(sheet);
    return {};
  };
  if (auto walked = OutputSheets(job, *planned).for_each_checked(each); !walked) return std::unexpected(walked.error());
  return summary;
}

}  // namespace folvane
