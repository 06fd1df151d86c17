// How the stages of an export report progress and learn that it was cancelled.
#pragma once

#include <cstdint>
#include <expected>

#include "folv/core/replies.hpp"
#include "folvane/export/pipeline_error.hpp"

namespace folvane {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // True once the export has been cancelled.
  virtual bool is_cancelled() const = 0;
  // `current` of `total` steps are complete.
  virtual void progress(float percent, std::uint32_t current, std::uint32_t total) = 0;
  // One side of the sheet with this plan index has been written.
  virtual void sheet_ready(std::uint32_t sheet, folv::core::Side side) = 0;
};

// Never cancelled, reports nothing: the sink of the preview documents.
class SilentProgress final : public ProgressSink {
 public:
  bool is_cancelled() const override { return false; }
  void progress(float, std::uint32_t, std::uint32_t) override {}
  void sheet_ready(std::uint32_t, folv::core::Side) override {}
};

// The cancelled error once the sink says so.
std::expected<void, PipelineError> check_cancelled(const ProgressSink& sink);

// current ÷ total × 100 in single precision, the quotient first.
float progress_percent(std::uint32_t current, std::uint32_t total);

}  // namespace folvane
