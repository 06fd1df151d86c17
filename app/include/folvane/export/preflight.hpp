// The checks between planning and writing: colour settings that cannot be honoured,
// and for PDF/X exports every error the validator finds.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "folv/core/job.hpp"
#include "folv/pdf/source.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/plan_stage.hpp"

namespace folvane {

// The highest ink limit, in percent.
inline constexpr std::uint32_t kMaxInkLimitPct = 400;

std::expected<void, PipelineError> check_ink_limit(const folv::core::Job& job);

// The validator's errors of a PDF/X export; its warnings are logged and do not stop the
// export; the error names the first few issues whole and counts the rest by kind. The inputs
// it reads stay in `sources`, their streams decoded within `budget`. `cancelled`, when
// given, is asked by the reads and before each page the scan reads; once it answers true
// the outcome is the cancelled error.
std::expected<void, PipelineError> preflight_export(const folv::core::Job& job, const PlanOutput& plan,
                                                    folv::pdf::SourceCache& sources,
                                                    const std::function<bool()>& cancelled = {},
                                                    const std::shared_ptr<folv::pdf::DecodeBudget>& budget = {});

// preflight_export run on a thread of its own from documents of its own, while the
// export checks and writes its pages, decoding within the export's `budget`; the job and
// the plan outlive it.
class PreflightRun {
 public:
  PreflightRun(const folv::core::Job& job, const PlanOutput& plan,
               std::shared_ptr<folv::pdf::DecodeBudget> budget = {});
  // Stops the run and waits for it.
  ~PreflightRun() = default;
  PreflightRun(const PreflightRun&) = delete;
  PreflightRun& operator=(const PreflightRun&) = delete;

  // Whether the run has ended in a failure (a cancelled run has not failed).
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // Stops the scan before its next page; from any thread, at any time.
  void cancel() const { stop_.request_stop(); }
  // Waits for the run; its outcome, the cancelled error once cancel was called.
  std::expected<void, PipelineError> finish();

 private:
  std::atomic<bool> failed_{false};
  std::expected<void, PipelineError> outcome_;
  std::exception_ptr exception_;
  std::jthread thread_;
  mutable std::stop_source stop_ = thread_.get_stop_source();
};

}  // namespace folvane
