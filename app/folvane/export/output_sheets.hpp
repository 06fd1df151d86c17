// The sheets an export writes, handed out one at a time: the plan's own sheets, or
// sheets made as they are written (expanded over the data merge's records, their marks
// laid out and their fields drawn for that sheet only), so that an export holds no more
// than a few sheets' marks and overlays at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>

#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"
#include "folv/sheet/marks/sheet_marks_builder.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/plan_stage.hpp"

namespace folvane {

// Receives one output sheet with its marks and, in a data merge, its overlay; both are
// valid only during the call.
using SheetVisitor = std::function<std::expected<void, PipelineError>(const folv::plan::PlannedSheet& sheet,
                                                                      const folv::sheet::SheetOverlay* overlay)>;

// What laying out a sheet's marks found: whether they fit on the sheet, and whether some
// ink, a mark or a page with its bleed, lies within the sheet's printable margin.
struct SheetFindings {
  bool marks_fit = true;
  bool inks_printable_margin = false;
};

// Receives one sheet made for the plan command with its marks, valid only during the
// call, and what laying them out found.
using CheckedSheetVisitor = std::function<std::expected<void, PipelineError>(const folv::plan::PlannedSheet& sheet,
                                                                             const SheetFindings& found)>;

class OutputSheets {
 public:
  // Both must outlive the object. A data merge's sheets are merged and drawn on `workers`
  // threads, the walking one among them, and handed on in order.
  OutputSheets(const folv::core::Job& job, const PlanOutput& plan, std::uint32_t workers = 1)
      : job_(job), plan_(plan), workers_(workers) {}

  // How many sheets for_each hands out.
  std::uint64_t size() const;

  // A plan that places the same source pages, each first met on the same sheet and
  // side, as the written sheets: what the embedding stage walks.
  const folv::plan::Plan& pages() const;
  // Whether the written sheets show the sheets of pages() more than once: once for
  // every record of a data merge.
  bool repeats_pages() const { return plan_.deferred && plan_.deferred->dataset; }

  // Hands the first `limit` sheets from sheet `first` (counted from 1) on to `each`, in
  // order; of the sheets before `first` only a data merge's records are taken, in order,
  // so that the counters run on; nothing of them is merged, marked or drawn. The first
  // failure in sheet order, of making a sheet (the marks' or the data merge's error) or
  // of `each`, ends the walk and is returned.
  std::expected<void, PipelineError> for_each(const SheetVisitor& each,
                                              std::uint64_t limit = std::numeric_limits<std::uint64_t>::max(),
                                              std::uint64_t first = 1) const;

  // Every sheet, made as for_each makes it, except that a data merge's fields are merged
  // and checked but not drawn: what the plan command walks. Whether the marks fit is told
  // of the sheets made here; the sheets of a plan that holds them were marked with it,
  // and its warnings tell.
  std::expected<void, PipelineError> for_each_checked(const CheckedSheetVisitor& each) const;

  // The first sheet, if there is one, with corner marks and full-sheet lines forced on
  // (first_sheet_with_full_marks) and the first sheet's overlay.
  std::expected<void, PipelineError> first_with_full_marks(const SheetVisitor& each) const;

 private:
  // Sheets `first` to `first` + `limit` - 1 of the walk, from 1.
  struct Span {
    std::uint64_t first = 1;
    std::uint64_t limit = 0;
    bool skips(std::uint64_t number) const { return number < first; }
    bool past(std::uint64_t number) const { return number - first >= limit; }
  };
  // Receives each sheet made: its overlay, none when not drawn, and what its marks found.
  using MadeVisitor = std::function<std::expected<void, PipelineError>(
      const folv::plan::PlannedSheet& sheet, const folv::sheet::SheetOverlay* overlay, const SheetFindings& found)>;
  std::expected<void, PipelineError> walk(const folv::sheet::MarkContext& marks, const MadeVisitor& each, Span span,
                                          bool draw) const;
  std::expected<void, PipelineError> planned(const MadeVisitor& each, Span span) const;
  std::expected<void, PipelineError> made(const folv::sheet::MarkContext& marks, const MadeVisitor& each,
                                          Span span) const;
  std::expected<void, PipelineError> merged(const folv::sheet::MarkContext& marks, const MadeVisitor& each,
                                            Span span, bool draw) const;
  // The overlay of a planned sheet of a data merge; none without one.
  std::expected<const folv::sheet::SheetOverlay*, PipelineError> planned_overlay(std::uint32_t sheet) const;

  const folv::core::Job& job_;
  const PlanOutput& plan_;
  std::uint32_t workers_;
};

// The job's mark context with corner marks and full-sheet lines forced on both sides.
folv::sheet::MarkContext full_marks_context(const folv::core::Job& job);

// The plan's first sheet with corner marks and full-sheet lines forced on; none when
// the plan has no sheets.
std::expected<std::optional<folv::plan::PlannedSheet>, PipelineError> first_sheet_with_full_marks(
    const folv::core::Job& job, const folv::plan::Plan& plan);

}  // namespace folvane
