/*
 * Hands a job's output sheets to a visitor one after another, whether the plan already holds them
 * or they are still to be made. A plan without deferred sheets goes through planned(), which
 * passes on stored sheets and overlays. Deferred ones go through walk(), either to made(), which
 * only lays out marks on the base plan's sheets, or to merged(), which fills in data records on
 * worker threads. An error from a step or from the visitor ends the walk and is returned.
 */
#include "folvane/export/output_sheets.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <utility>

#include "folv/core/job.hpp"
#include "folv/vdp/barcode_cache.hpp"
#include "folv/vdp/expand.hpp"
#include "folvane/export/output_sheets_pool.hpp"

namespace folvane {

namespace core = folv::core;
namespace plan = folv::plan;
namespace sheet = folv::sheet;
namespace vdp = folv::vdp;

namespace {

PipelineError marks_error(const sheet::SheetMarksError& error) {
  return PipelineError(PipelineCode::MarksError, error.message());
}

// The count is that of the whole output, even when the caller marks only some of its sheets.
std::expected<sheet::SheetMarker, PipelineError> marker_for(const sheet::MarkContext& context, core::Size sheet_size,
                                                            std::uint64_t sheet_count) {
  auto marker = sheet::SheetMarker::create(context, sheet_size, sheet_count);
  if (!marker) return std::unexpected(marks_error(marker.error()));
  return std::move(*marker);
}

// Replaces the marks of both sides of `sheet`; what laying them out found.
std::expected<SheetFindings, PipelineError> mark(sheet::SheetMarker& marker, plan::PlannedSheet& sheet) {
  // On an error the sheet keeps the marks it had, as both sides are replaced only after the layout
  // succeeded.
  auto sides = marker.lay_out(sheet);
  if (!sides) return std::unexpected(marks_error(sides.error()));
  sheet.marks_front = std::move(sides->front);
  sheet.marks_back = std::move(sides->back);
  return SheetFindings{sides->fits, sides->inks_printable_margin};
}

}  // namespace

std::uint64_t OutputSheets::size() const { return plan_.deferred ? plan_.deferred->count : plan_.plan.sheets.size(); }

const plan::Plan& OutputSheets::pages() const { return plan_.deferred ? plan_.base_plan : plan_.plan; }

std::expected<void, PipelineError> OutputSheets::for_each(const SheetVisitor& each, std::uint64_t limit,
                                                          std::uint64_t first) const {
  // The walks share one visitor type with overlay and findings; this adapter drops the findings,
  // the one in for_each_checked the overlay.
  const MadeVisitor drawn = [&](const plan::PlannedSheet& sheet, const sheet::SheetOverlay* overlay,
                                const SheetFindings&) { return each(sheet, overlay); };
  const Span span{.first = first, .limit = limit};
  if (!plan_.deferred) return planned(drawn, span);
  return walk(plan_.deferred->marks, drawn, span, true);
}

std::expected<void, PipelineError> OutputSheets::for_each_checked(const CheckedSheetVisitor& each) const {
  const MadeVisitor checked = [&](const plan::PlannedSheet& sheet, const sheet::SheetOverlay*,
                                  const SheetFindings& found) { return each(sheet, found); };
  const Span every{.first = 1, .limit = std::numeric_limits<std::uint64_t>::max()};
  if (!plan_.deferred) return planned(checked, every);
  // Without drawing, a data merge still checks each sheet's fields and overlays but passes on no
  // overlay.
  return walk(plan_.deferred->marks, checked, every, false);
}

std::expected<void, PipelineError> OutputSheets::first_with_full_marks(const SheetVisitor& each) const {
  if (plan_.deferred) {
    const MadeVisitor drawn = [&](const plan::PlannedSheet& sheet, const sheet::SheetOverlay* overlay,
                                  const SheetFindings&) { return each(sheet, overlay); };
    // The limit of 1 ends the walk after the first sheet, so a long merge is not run for a single
    // sheet.
    return walk(full_marks_context(job_), drawn, Span{.first = 1, .limit = 1}, true);
  }
  auto first = first_sheet_with_full_marks(job_, plan_.plan);
  if (!first) return std::unexpected(first.error());
  // A plan without sheets is a success in which the visitor is not called.
  if (!*first) return {};
  auto overlay = planned_overlay((*first)->index);
  if (!overlay) return std::unexpected(overlay.error());
  return each(**first, *overlay);
}

std::expected<const sheet::SheetOverlay*, PipelineError> OutputSheets::planned_overlay(std::uint32_t index) const {
  // Null means that the plan has no overlays at all. Once it has some, a sheet without one is an
  // error, so that it is not written with its merged data left out.
  if (!plan_.overlays) return nullptr;
  auto overlay = plan_.overlays->find(index);
  if (overlay == plan_.overlays->end()) {
    return std::unexpected(
        PipelineError(PipelineCode::WriteError, fmt::format("Sheet {} has no data-merge overlay", index)));
  }
  return &overlay->second;
}

std::expected<void, PipelineError> OutputSheets::walk(const sheet::MarkContext& marks, const MadeVisitor& each,
                                                      Span span, bool draw) const {
  // A dataset means that sheets must be merged with records; without one just the marks are still
  // to be laid out.
  if (plan_.deferred->dataset) return merged(marks, each, span, draw);
  return made(marks, each, span);
}

std::expected<void, PipelineError> OutputSheets::planned(const MadeVisitor& each, Span span) const {
  std::uint64_t number = 0;
  for (const plan::PlannedSheet& sheet : plan_.plan.sheets) {
    // The count goes up here, once for each sheet, so skipped sheets keep their numbers and the
    // first sheet is 1.
    if (span.skips(++number)) continue;
    if (span.past(number)) break;
    auto overlay = planned_overlay(sheet.index);
    if (!overlay) return std::unexpected(overlay.error());
    // Nothing is laid out on this path, so the visitor gets default findings.
    if (auto done = each(sheet, *overlay, SheetFindings{}); !done) return done;
  }
  return {};
}

std::expected<void, PipelineError> OutputSheets::made(const sheet::MarkContext& marks, const MadeVisitor& each,
                                                      Span span) const {
  const plan::Plan& base = plan_.base_plan;
  auto marker = marker_for(marks, base.sheet_size_pt, base.sheets.size());
  if (!marker) return std::unexpected(marker.error());
  // One sheet at a time, its cell storage reused.
  plan::PlannedSheet current;
  std::uint64_t number = 0;
  for (const plan::PlannedSheet& sheet : base.sheets) {
    if (span.skips(++number)) continue;
    if (span.past(number)) break;
    // A copy, because the base plan is const and marking replaces the sheet's marks. The visitor's
    // reference is to this one object, which the next sheet overwrites, so a visitor that keeps a
    // sheet must copy it.
    current = sheet;
    auto fits = mark(*marker, current);
    if (!fits) return std::unexpected(fits.error());
    if (auto done = each(current, nullptr, *fits); !done) return done;
  }
  return {};
}

std::expected<void, PipelineError> OutputSheets::merged(const sheet::MarkContext& marks, const MadeVisitor& each,
                                                        Span span, bool draw) const {
  const DeferredSheets& deferred = *plan_.deferred;
  auto marker = marker_for(marks, plan_.base_plan.sheet_size_pt, deferred.count);
  if (!marker) return std::unexpected(marker.error());
  // Both are dereferenced unchecked: walk() comes here only with a dataset, and the job must carry
  // its data-merge settings.
  const core::VdpConfig& settings = *job_.vdp;
  const vdp::Dataset& dataset = *deferred.dataset;
  const bool rgb = rgb_overlays(job_.color);
  // A sheet that is not drawn needs its barcodes checked, not encoded.
  const vdp::BarcodeWork work = draw ? vdp::BarcodeWork::Encode : vdp::BarcodeWork::Check;
  // Used by the workers through a reference, and declared before the pool so that it is destroyed
  // after it.
  vdp::BarcodeCache barcodes;
  // The sheets are merged and drawn on the workers; their marks and whatever comes after
  // are done here, in sheet order.
  SheetPool pool(
      [&](const vdp::SheetRecords& records) -> SheetPool::Overlay {
        auto fields = vdp::merge_sheet(records, settings, dataset, work, &barcodes);
        if (!fields) return std::unexpected(vdp_expansion_error(settings, fields.error()));
        if (!draw) {
          // The plan refuses what the export would, before any export.
          if (auto checked = check_sheet_overlays(*fields); !checked) return std::unexpected(checked.error());
          return std::nullopt;
        }
        auto drawn = render_sheet_overlays(*fields, rgb);
        if (!drawn) return std::unexpected(std::move(drawn.error()));
        return std::move(*drawn);
      },
      workers_);
  // The sink below can only answer true or false, so the error that stopped the walk is kept here.
  std::optional<PipelineError> failed;
  // Hands the oldest sheet on once made and marked; false once the walk ends.
  const auto hand_on_oldest = [&] {
    auto made = pool.take();
    std::expected<void, PipelineError> done;
    if (!made) {
      done = std::unexpected(std::move(made.error()));
    } else if (auto fits = mark(*marker, made->sheet); !fits) {
      done = std::unexpected(std::move(fits.error()));
    } else {
      // The overlay pointer leads into `made` and is valid only during this call.
      done = each(made->sheet, made->overlay ? &*made->overlay : nullptr, *fits);
    }
    if (!done) failed = std::move(done.error());
    return done.has_value();
  };
  std::uint64_t number = 0;
  const vdp::RecordSink sink{.start = {}, .sheet = [&](plan::PlannedSheet&& sheet, vdp::SheetRecords&& records) {
                               // Skipped sheets are planned and counted but not given to the pool,
                               // so no merging or drawing is spent on them.
                               if (span.skips(++number)) return true;
                               if (span.past(number)) return false;
                               // Handing on the oldest sheet first makes room, which bounds the
                               // sheets held at once however many records there are.
                               if (pool.full() && !hand_on_oldest()) return false;
                               pool.give(std::move(sheet), std::move(records));
                               // Looks one sheet ahead to stop the planner early: with first and
                               // limit 1, sheet 1 is given, number 2 is past the span, and no
                               // second sheet is planned.
                               return !span.past(number + 1);
                             }};
  // The sink may return with sheets still in the pool. The loop below hands them on in order, even
  // when the planning itself failed.
  auto planned = vdp::plan_records_into(plan_.base_plan, settings, dataset, job_.imposition.kind, job_.duplex, sink);
  while (!failed && !pool.empty()) hand_on_oldest();
  // Comes before the planning error because a failed sheet lies ahead of the point where planning
  // stopped.
  if (failed) return std::unexpected(std::move(*failed));
  if (!planned) return std::unexpected(vdp_expansion_error(settings, planned.error()));
  return {};
}

sheet::MarkContext full_marks_context(const core::Job& job) {
  sheet::MarkContext context = sheet::mark_context(job, sheet::local_now());
  // Fills in only what is unset: a job with its own corner marks keeps their style and gains just
  // the sheet lines. The context is a local object, so the job's settings stay as they are.
  auto force_cut_marks = [](core::MarkConfig& marks) {
    if (!marks.cut.corner_marks) {
      marks.cut.corner_marks =
          core::MarkStyle{14.17, 0.25, 7.09, core::mark_color::Registration{}, core::MarkLineStyle::LCorner};
    }
    if (!marks.cut.full_sheet_lines) {
      marks.cut.full_sheet_lines =
          core::MarkStyle{0, 0.35, 0, core::mark_color::Registration{}, core::MarkLineStyle::Solid};
    }
  };
  force_cut_marks(context.front_marks);
  force_cut_marks(context.back_marks);
  return context;
}

std::expected<std::optional<plan::PlannedSheet>, PipelineError> first_sheet_with_full_marks(const core::Job& job,
                                                                                            const plan::Plan& plan) {
  if (plan.sheets.empty()) return std::nullopt;
  const sheet::MarkContext context = full_marks_context(job);
  // Made for the full number of sheets, although only the first one is marked.
  auto marker = marker_for(context, plan.sheet_size_pt, plan.sheets.size());
  if (!marker) return std::unexpected(marker.error());
  // A copy, so that the plan's own first sheet keeps the marks it was planned with.
  plan::PlannedSheet first = plan.sheets.front();
  if (auto marked = mark(*marker, first); !marked) return std::unexpected(marked.error());
  return first;
}

}  // namespace folvane
