// The one error of the export pipeline: a fixed code the front end tells failures
// apart by, and the message shown to the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace folvane {

enum class PipelineCode : std::uint8_t {
  Cancelled,
  InvalidOutputPath,
  PlannerError,
  VdpNoSource,
  VdpDatasetError,
  VdpEmptyDataset,
  VdpExpandError,
  MarksError,
  WriteError,
  SvgModeMissing,
  SvgModeConflict,
  EmbedFailed,
  ColorConvertMalformed,
  ColorConvertUnsupported,
  ColorConvertMapper,
  CoverError,
  ProofOverviewError,
  RendererUnavailable,
  OutputIntentError,
  ColorTacRange,
  ColorTacRgb,
  ColorTacNeedsConvert,
  PdfxRgbProfile,
  PdfxValidation,
  FinaliseError,
  CleanupFailed,
};

// The snake_case text of a code: "cancelled", "invalid_output_path", …
std::string_view code_text(PipelineCode code);

class PipelineError {
 public:
  PipelineError(PipelineCode code, std::string message) : code_(code), message_(std::move(message)) {}

  // "Export cancelled".
  static PipelineError cancelled();

  PipelineCode code() const { return code_; }
  std::string_view code_text() const { return folvane::code_text(code_); }
  const std::string& message() const { return message_; }

  friend bool operator==(const PipelineError&, const PipelineError&) = default;

 private:
  PipelineCode code_;
  std::string message_;
};

// "" for one, "s" otherwise: the plural of the collected-failure messages.
inline std::string_view plural_suffix(std::size_t count) { return count == 1 ? "" : "s"; }

}  // namespace folvane
