/*
 * Writes a plan through the export's own write stage with the extras switched off, so that a
 * preview shows sheets made by the same code as an export. Progress goes to a silent sink, which
 * also means that this write cannot be cancelled through it.
 */
#include "folvane/export/preview_pdf.hpp"

#include <utility>

#include "folv/color/icc_dir.hpp"
#include "folvane/export/write_stage.hpp"

namespace folvane {

std::expected<void, PipelineError> write_preview_pdf(const folv::core::Job& job, const PlanOutput& plan,
                                                     folv::sheet::DuplexShift duplex_shift,
                                                     const std::filesystem::path& output_path,
                                                     SvgOrigins svg_origins) {
  SilentProgress silent;
  // The caller's path is given as the partial path, and nothing here renames the file afterwards.
  const WriteRequest request{.job = job,
                             .plan = plan,
                             .prepend_signature_overview = false,
                             .duplicate_first_sheet_full_marks = false,
                             .cover = cover_output::NoCover{},
                             .duplex_shift = duplex_shift,
                             .partial_path = output_path,
                             .icc_dir = folv::color::icc_dir()};
  return write_export(request, silent, EmbedOptions{.svg_origins = std::move(svg_origins)});
}

}  // namespace folvane
