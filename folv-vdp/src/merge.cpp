/*
 * Turns one record and the merge settings into the texts and barcodes of one cell. merge_record()
 * goes through the field bindings first and the barcodes second, so the texts come before the
 * barcodes in the result. Both get their data from resolve_placeholder(), but only overlays go
 * through apply_formatter(); a barcode encodes the value as resolved. The context carries what the
 * steps share, such as the record, the counter texts and the barcode cache.
 */
#include "folv/vdp/merge.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cell_types.hpp"
#include "folv/core/log.hpp"
#include "folv/core/text.hpp"
#include "folv/vdp/barcode.hpp"
#include "formatter.hpp"

namespace folv::vdp {
namespace {

constexpr std::string_view kCounterPrefix = "counter:";

spdlog::logger& merge_log() {
  static const auto log = core::logger("folv_vdp::merge");
  return *log;
}

// The whole number of a length or margin: the fraction dropped, negative and NaN 0,
// saturated at the 32-bit maximum.
std::uint32_t whole_u32(double value) {
  // Written as a negation so that NaN, which fails every such comparison, also gives 0. The upper
  // bound is tested before the cast because casting a double beyond the target's range is
  // undefined; 12.9 gives 12.
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

bool applies(const std::optional<std::uint32_t>& cell_index, std::uint32_t cell) {
  return !cell_index || *cell_index == cell;
}

// The request's matrix, from the context's cache when it has one; none when the context
// only checks.
std::expected<SharedBarcode, VdpError> barcode_cells(const BarcodeRequest& request, const MergeContext& context) {
  // A check that passes gives a null matrix and no error, so in this mode the barcodes of the
  // merged record have null cells.
  if (context.barcode_work == BarcodeWork::Check) {
    if (auto checked = check_barcode(request); !checked) return std::unexpected(std::move(checked.error()));
    return nullptr;
  }
  if (context.barcodes != nullptr) return context.barcodes->get(request);
  auto matrix = generate_barcode(request);
  if (!matrix) return std::unexpected(std::move(matrix.error()));
  return std::make_shared<const BarcodeMatrix>(std::move(*matrix));
}

}  // namespace

std::string resolve_placeholder(const MergeContext& context, std::string_view name) {
  if (name.starts_with(kCounterPrefix)) {
    auto counter = context.counter_texts.find(name.substr(kCounterPrefix.size()));
    // A counter without a text falls through to the record, looked up under the full name with its
    // prefix; a name found nowhere gives empty text.
    if (counter != context.counter_texts.end()) return counter->second;
  }
  if (const CellValue* cell = context.record.find(name)) return cell_to_text(*cell);
  return {};
}

std::expected<MergedRecord, VdpError> merge_record(const MergeContext& context) {
  MergedRecord merged;
  for (const core::FieldBinding& binding : context.settings.fields) {
    const auto* overlay = std::get_if<core::field_binding::Overlay>(&binding);
    if (!overlay || !applies(overlay->cell_index, context.cell_index)) continue;
    // The formatter runs on empty text too: a PrefixSuffix one still gives its prefix and suffix
    // for a missing column.
    std::string text = apply_formatter(overlay->formatter, resolve_placeholder(context, overlay->name));
    // Field values are record data: the log shows their length only.
    merge_log().debug("Overlay field '{}' = {} bytes", overlay->name, text.size());
    merged.emplace_back(merged_field::Text{.text = std::move(text),
                                           .cell_index = overlay->cell_index,
                                           .rect_pt = overlay->rect_pt,
                                           .font = overlay->font,
                                           .rotation_deg = overlay->rotation_deg,
                                           .align = overlay->align,
                                           .rotate_with_cell = overlay->rotate_with_cell,
                                           .name = overlay->name});
  }
  for (const core::BarcodeField& barcode : context.settings.barcodes) {
    if (!applies(barcode.cell_index, context.cell_index)) continue;
    std::string data = resolve_placeholder(context, barcode.data_source_field);
    if (data.empty()) {
      merge_log().debug("Barcode field '{}' has empty data, skipping", barcode.name);
      continue;
    }
    // A turned barcode is sized as it reads, along its box's height at a quarter turn.
    const std::uint32_t turns = barcode.rotation_deg.quarters();
    // For a box 30 wide and 100 high, one or three quarter turns request a width of 100 and a
    // height of 30; none or two request 30 and 100.
    const bool across = turns % 2 == 1;
    const BarcodeRequest request{.data = std::move(data),
                                 .symbology = barcode.symbology,
                                 .error_correction = barcode.error_correction,
                                 .width_cells = whole_u32(across ? barcode.rect_pt.h : barcode.rect_pt.w),
                                 .height_cells = whole_u32(across ? barcode.rect_pt.w : barcode.rect_pt.h),
                                 .margin = whole_u32(barcode.quiet_zone_pt)};
    auto cells = barcode_cells(request, context);
    // The user's error names the value; nothing here logs it.
    if (!cells) {
      // `data` was moved into the request, so the value is read back from there. One failing
      // barcode ends the merge, and the fields merged so far are dropped.
      return std::unexpected(cells.error().within(fmt::format("field {} value {}", core::text::quoted(barcode.data_source_field),
                                                              core::text::quoted(request.data))));
    }
    // The box goes out as it was set, with its sides not swapped, and the turns beside it.
    merged.emplace_back(merged_field::Barcode{.cells = std::move(*cells),
                                              .cell_index = barcode.cell_index,
                                              .rect_pt = barcode.rect_pt,
                                              .quarter_turns = turns});
  }
  return merged;
}

}  // namespace folv::vdp
