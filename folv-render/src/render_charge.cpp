/*
 * Charges what a page render will need, its decoded streams and its bitmap, to a decode budget
 * before the render starts. A charge that does not fit becomes a failure carrying the caller's
 * name for the file.
 */
#include "folv/render/render_charge.hpp"

#include <fmt/format.h>

#include "folv/pdf/stream_decode.hpp"
#include "pixel_size.hpp"

namespace folv::render {

// False means only that a charge did not fit. A file, page or box that cannot be read gives true,
// which leaves the error to the renderer.
bool RenderCharges::take(const std::filesystem::path& file, std::uint32_t page, std::uint32_t dpi,
                         std::uint64_t bytes_per_pixel, pdf::DecodeCharge& charge) {
  // Opened within the budget, so that a chain of filters holds its earlier steps inside it too.
  auto source = pdf::source_document(documents_, file, {}, budget_);
  if (!source) return true;
  const auto id = (*source)->pages.find(page);
  if (!id) return true;
  // The sizes carry over between pages of one file and are dropped when another file comes.
  if (file != sized_file_) {
    sizes_.clear();
    sized_file_ = file;
  }
  const pdf::Document& document = (*source)->document;
  const bool taken = pdf::charge_page_streams(document, *id, charge, sizes_);
  // Comes before the result is tested, so a refused page releases its loaded data too.
  if (document.loaded_bytes() > pdf::kSourceReadBudget) document.release_loaded();
  if (!taken) return false;
  auto boxes = pdf::source_page_boxes(documents_, file, page);
  if (!boxes) return true;
  const pdf::PageRect& box = boxes->visible;
  auto size = pixel_size(static_cast<float>((box.x1 - box.x0) * boxes->user_unit),
                         static_cast<float>((box.y1 - box.y0) * boxes->user_unit), dpi, page);
  // A size the renderer refuses is its to name.
  if (!size) return true;
  // An A4 page at 144 dpi and 4 bytes per pixel adds 1190 × 1683 × 4 = 8,011,080 bytes.
  return charge.add(std::uint64_t(size->width) * std::uint64_t(size->height) * bytes_per_pixel);
}

RenderFailure over_budget_failure(std::string_view name, std::uint64_t capacity) {
  return RenderFailure::render(
      RenderError::other(fmt::format("{}: {}", name, pdf::StreamDecodeError::over_budget(capacity).text())));
}

std::expected<RgbaImage, RenderFailure> render_within_budget(const std::filesystem::path& file, std::uint32_t page,
                                                             std::uint32_t dpi, std::string_view name) {
  const std::shared_ptr<pdf::DecodeBudget>& budget = pdf::process_decode_budget();
  RenderCharges charges(budget);
  // Lives until the render below has returned.
  pdf::DecodeCharge charge(budget);
  if (!charges.take(file, page, dpi, 4, charge)) {
    return std::unexpected(over_budget_failure(name, budget->capacity()));
  }
  return render_with_renderer(file, page, dpi);
}

}  // namespace folv::render
