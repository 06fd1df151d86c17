#include "folvane/export/raster_notices.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "folv/core/job.hpp"
#include "folv/sheet/svg/svg_load.hpp"
#include "folv/sheet/svg/svg_pdf.hpp"

namespace folvane {
namespace {

// What in the drawing the vector road cannot draw: "spread_method" or "stretched_text".
std::optional<std::string> reason_of(const folv::core::Input& input) {
  auto svg = folv::sheet::load_svg(input.stored_path);
  if (!svg) return std::nullopt;
  if (!folv::sheet::find_unsupported_spread(*svg).empty()) return "spread_method";
  auto stretched = folv::sheet::stretched_text_of(*svg);
  if (stretched && *stretched) return "stretched_text";
  return std::nullopt;
}

std::optional<std::string> cached_reason(const folv::core::Input& input) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::string>, std::less<>> by_hash;
  if (input.hash_hex.empty()) return reason_of(input);
  {
    std::lock_guard lock(mutex);
    if (auto found = by_hash.find(input.hash_hex); found != by_hash.end()) return found->second;
  }
  std::optional<std::string> reason = reason_of(input);
  std::lock_guard lock(mutex);
  return by_hash.try_emplace(input.hash_hex, std::move(reason)).first->second;
}

}  // namespace

void add_raster_notices(const folv::core::Job& job, folv::plan::Plan& plan) {
  for (const folv::core::Input& input : job.inputs) {
    if (input.kind != folv::core::InputKind::Svg || input.svg_embed != folv::core::SvgEmbedMode::Rasterize300Dpi) {
      continue;
    }
    plan.notices.emplace_back(std::in_place_type<folv::plan::plan_notice::DrawnAsRaster>, input.filename,
                              cached_reason(input));
  }
}

}  // namespace folvane
