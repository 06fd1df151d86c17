/*
 * Turns a sink's cancel flag into a returnable error, and step counts into percentages.
 */
#include "folvane/export/progress.hpp"

namespace folvane {

std::expected<void, PipelineError> check_cancelled(const ProgressSink& sink) {
  if (sink.is_cancelled()) return std::unexpected(PipelineError::cancelled());
  return {};
}

float progress_percent(std::uint32_t current, std::uint32_t total) {
  // The casts keep 1 of 4 from dividing to 0.
  const float quotient = static_cast<float>(current) / static_cast<float>(total);
  return quotient * 100.0f;
}

}  // namespace folvane
