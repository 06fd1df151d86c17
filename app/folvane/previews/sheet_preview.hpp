// preview_render: one side of one sheet of a job as it will print. The sheet shown is
// written alone, once per job state, into a preview PDF with the printer profile's
// duplex shift, and each side is rendered from it once per resolution; both are kept in
// the "previews" cache folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/core/record.hpp"
#include "folv/render/rgba_image.hpp"
#include "folv/sheet/writer/duplex_shift.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/printer_profiles/printer_profiles_state.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// The reply of preview_render; the file may be a JPEG despite the key's name.
struct PreviewImage {
  std::string png_path;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
};

enum class PreviewSide { Front, Back };

// "front" or "back" in any letter case, nothing trimmed; else "Unknown preview side
// '{}': expected 'front' or 'back'".
std::expected<PreviewSide, std::string> parse_preview_side(std::string_view text);

// Its label in file names: "front" or "back".
std::string_view preview_side_label(PreviewSide side);

struct PlannedPreview {
  // The plan's sizes and counts with the sheet shown alone.
  PlanOutput plan;
  // The page of the preview PDF that shows the side: 1 the front, 2 the back.
  std::uint32_t page = 0;
};

// Plans the job and checks the sheet and side: the plan's message, "Sheet {} out of
// range (plan has {} sheets)", "Sheet {} has no back side". The plan holds the requested
// sheet alone, made as the export makes it. A data source's query still running when
// `cancelled` turns true is stopped, and the message is "cancelled".
std::expected<PlannedPreview, std::string> plan_for_preview_task(const folv::core::Job& job, std::uint32_t sheet,
                                                                 PreviewSide side,
                                                                 const std::function<bool()>& cancelled = {});

// Writes the plan to `temp_path` and renames it onto `pdf_path`: the write stage's
// message (the temporary file stays), or "Preview rename failed: {}".
std::expected<void, std::string> build_preview_pdf_task(const folv::core::Job& job, const PlanOutput& plan,
                                                        folv::sheet::DuplexShift shift,
                                                        const std::filesystem::path& temp_path,
                                                        const std::filesystem::path& pdf_path,
                                                        SvgOrigins svg_origins = {});

// A page of a PDF input placed on the side shown.
struct ShownPage {
  std::string filename;
  std::filesystem::path stored_path;
  std::uint32_t page = 0;
};

// What the preview of `page` (1 the front, 2 the back) of the plan's one sheet shows.
struct ShownSide {
  // What its failure names: "sheet 3 front of a.pdf, b.pdf", the inputs placed on that side.
  std::string text;
  // Its pages of PDF inputs, each once, in the order of the cells.
  std::vector<ShownPage> pdf_pages;
};
ShownSide preview_shown(const folv::core::Job& job, const PlanOutput& plan, std::uint32_t page);

// The page rendered through the process-wide renderer once the process's decode budget
// has taken what the side's input pages decode to, then what the page of the preview PDF
// decodes and draws; the render error's text after the side's. A page the budget refuses
// is named by its input and page ("a.pdf: page 2: decoded data exceeds …").
std::expected<folv::render::RgbaImage, std::string> render_preview_task(const std::filesystem::path& pdf_path,
                                                                        std::uint32_t page, std::uint32_t dpi,
                                                                        const ShownSide& shown);

// Replies a PreviewImage or the first failing step's text. `profiles` may be null when
// the store was not registered. `cancelled` stops the planning's data source query, as
// in plan_for_preview_task.
void preview_render(std::shared_ptr<AppState> state, std::shared_ptr<PrinterProfilesState> profiles, Runtime& runtime,
                    const folv::core::Ulid& id, std::uint32_t sheet, std::string side, std::uint32_t dpi,
                    std::move_only_function<void(CommandResult)> reply, std::function<bool()> cancelled = {});

}  // namespace folvane

template <>
struct folv::core::Record<folvane::PreviewImage> {
  static constexpr std::string_view name = "PreviewImage";
  static constexpr auto fields = rec::List{rec::required("png_path", &folvane::PreviewImage::png_path),
                                           rec::required("width_px", &folvane::PreviewImage::width_px),
                                           rec::required("height_px", &folvane::PreviewImage::height_px)};
};
