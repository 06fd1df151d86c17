// The checks between planning and writing: colour settings that cannot be honoured,
// and for PDF/X exports every error the validator finds.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>

#include "folv/core/job_fwd.hpp"
#include "folv/pdf/source.hpp"
#include "folv/sheet/pdfx/pdfx_scan.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/plan_stage.hpp"

namespace folvane {

// The highest ink limit, in percent.
inline constexpr std::uint32_t kMaxInkLimitPct = 400;

std::expected<void, PipelineError> check_ink_limit(const folv::core::Job& job);

// The validator's errors of a PDF/X export; its warnings are logged and do not stop the
// export; the error names the first few issues whole and counts the rest by kind. The inputs
// it reads stay in `sources`, their streams decoded within `budget`; the pages `scanned`
// holds are not read again. `cancelled`, when given, is asked by the reads and before each
// page the scan reads; once it answers true the outcome is the cancelled error.
std::expected<void, PipelineError> preflight_export(const folv::core::Job& job, const PlanOutput& plan,
                                                    folv::pdf::SourceCache& sources,
                                                    const std::function<bool()>& cancelled = {},
                                                    const std::shared_ptr<folv::pdf::DecodeBudget>& budget = {},
                                                    const folv::sheet::PdfxPageRecord* scanned = nullptr);

// The preflight of one export. The export's check scans each page it reads for a form into
// scanned(), so that a page's findings stop the write at once; finish() then reads only the
// pages no form needed, decoding within the export's `budget`. The PDF inputs are opened
// at once, so that the check shares what their opening reads (the cross-reference table,
// the page tree) and finish() reads it not again; `cancelled`, when given, and cancel()
// stop those reads. The job and the plan outlive it.
class PreflightRun {
 public:
  PreflightRun(const folv::core::Job& job, const PlanOutput& plan, std::shared_ptr<folv::pdf::DecodeBudget> budget = {},
               std::function<bool()> cancelled = {});
  PreflightRun(const PreflightRun&) = delete;
  PreflightRun& operator=(const PreflightRun&) = delete;

  // Where the export's readers record their scans; none when the export has no PDF/X rules.
  const std::shared_ptr<folv::sheet::PdfxPageRecord>& scanned() const { return scanned_; }
  // Whether a page scanned so far makes the preflight fail; from any thread.
  bool failed() const { return scanned_ && scanned_->failed(); }
  // Stops the preflight before its next page; from any thread, at any time.
  void cancel() const { stop_.request_stop(); }
  // Runs what is left of the preflight; its outcome, the cancelled error once cancel was called.
  std::expected<void, PipelineError> finish();

 private:
  const folv::core::Job& job_;
  const PlanOutput& plan_;
  std::shared_ptr<folv::pdf::DecodeBudget> budget_;
  std::shared_ptr<folv::sheet::PdfxPageRecord> scanned_;
  mutable std::stop_source stop_;
  folv::pdf::ReadCancel cancelled_;
  folv::pdf::SourceCache sources_;
};

}  // namespace folvane
