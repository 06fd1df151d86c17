/*
 * Picks out a job's SVG inputs set to be rasterised at 300 dpi and appends a notice with the file
 * name and, where one is found, the reason in the drawing. The reason comes from loading the SVG,
 * through a memo that outlives the call.
 */
#include "folvane/export/raster_notices.hpp"

#include <optional>
#include <string>

#include "folv/core/job.hpp"
#include "folv/sheet/svg/svg_load.hpp"
#include "folv/sheet/svg/svg_pdf.hpp"
#include "folvane/export/content_memo.hpp"

namespace folvane {
namespace {

// What in the drawing the vector road cannot draw: "spread_method" or "stretched_text".
std::optional<std::string> reason_of(const folv::core::Input& input) {
  auto svg = folv::sheet::load_svg(input.stored_path);
  if (!svg) return std::nullopt;
  // Checked before the text, so a drawing with both features reports only "spread_method".
  if (!folv::sheet::find_unsupported_spread(*svg).empty()) return "spread_method";
  auto stretched = folv::sheet::stretched_text_of(*svg);
  if (stretched && *stretched) return "stretched_text";
  return std::nullopt;
}

}  // namespace

void add_raster_notices(const folv::core::Job& job, folv::plan::Plan& plan) {
  static ContentMemo<std::optional<std::string>> memo;
  for (const folv::core::Input& input : job.inputs) {
    if (input.kind != folv::core::InputKind::Svg || input.svg_embed != folv::core::SvgEmbedMode::Rasterize300Dpi) {
      continue;
    }
    plan.notices.emplace_back(std::in_place_type<folv::plan::plan_notice::DrawnAsRaster>, input.filename,
                              memo.get(input, [&] { return reason_of(input); }));
  }
}

}  // namespace folvane
