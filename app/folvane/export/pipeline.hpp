// What one export works on, where its cover goes, and what a finished export yields.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "folv/core/job.hpp"
#include "folv/sheet/writer/duplex_shift.hpp"
#include "folvane/inputs/input_origins.hpp"

namespace folvane {

struct ExportRequest {
  // A copy of the stored job, its colour flavour replaced by the export's.
  folv::core::Job job;
  // A path that passed validate_output_path.
  std::filesystem::path output_path;
  // Of the printer profile; zero without one.
  folv::sheet::DuplexShift duplex_shift;
  bool prepend_signature_overview = false;
  bool duplicate_first_sheet_full_marks = false;
  // The threads that make the proof overview's pictures and a data merge's sheets: the
  // worker maximum when the export starts.
  std::uint32_t workers = 1;
  // Where the job's SVG inputs were added from in this run.
  SvgOrigins svg_origins;
};

namespace cover_output {
struct NoCover {};
// The two cover pages open the main file.
struct InMainFile {};
// The cover goes to a file of its own, written first to this partial path.
struct SeparateFile {
  std::filesystem::path partial_path;
};
}  // namespace cover_output

using CoverOutput = std::variant<cover_output::NoCover, cover_output::InMainFile, cover_output::SeparateFile>;

struct ExportOutcome {
  // Only for a cover in a file of its own.
  std::optional<std::filesystem::path> cover_path;
  // Whenever the plan has a cover.
  std::optional<double> spine_mm;
};

}  // namespace folvane
