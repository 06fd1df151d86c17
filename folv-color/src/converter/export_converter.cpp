/*
 * Wraps ColorConverter behind a movable owner and forwards to it. new_export_converter builds the
 * inner converter from the settings; the spool and the decode budget are plain members that
 * convert_blob reads at each call, so a change applies from the next conversion on.
 */
#include "folv/color/export_converter.hpp"

#include <utility>

#include "converter/color_converter.hpp"
#include "converter/convert_blob.hpp"

namespace folv::color {

ExportConverter::ExportConverter(std::unique_ptr<ColorConverter> converter) : converter_(std::move(converter)) {}
// A moved-from object has no converter left, so it may only be assigned to or destroyed.
ExportConverter::ExportConverter(ExportConverter&&) noexcept = default;
ExportConverter& ExportConverter::operator=(ExportConverter&&) noexcept = default;
ExportConverter::~ExportConverter() = default;

void ExportConverter::set_spool(std::shared_ptr<pdf::Spool> spool) { converter_->spool = std::move(spool); }

void ExportConverter::set_decode_budget(std::shared_ptr<pdf::DecodeBudget> budget) {
  converter_->decode_budget = std::move(budget);
}

std::expected<void, ConvertError> ExportConverter::convert(PageForm& page) { return convert_blob(*converter_, page); }

std::expected<ExportConverter, ConvertError> new_export_converter(ColorSettings settings) {
  auto converter = new_color_converter(std::move(settings));
  if (!converter) return std::unexpected(std::move(converter.error()));
  return ExportConverter(std::make_unique<ColorConverter>(std::move(*converter)));
}

}  // namespace folv::color
