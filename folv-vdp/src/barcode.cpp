#include "folv/vdp/barcode.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "barcode_symbol.hpp"
#include "folv/core/log.hpp"

namespace folv::vdp {
namespace {

using core::BarcodeSymbology;

// The matrix of cells that is drawn.
struct CellMatrix {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<bool> dark;  // row by row
};

std::uint32_t default_margin(BarcodeSymbology symbology) {
  switch (symbology) {
    case BarcodeSymbology::Qr: return 4;
    case BarcodeSymbology::Code128:
    case BarcodeSymbology::Code39: return 10;
    case BarcodeSymbology::Ean13:
    case BarcodeSymbology::UpcA: return 9;
    case BarcodeSymbology::DataMatrix: return 0;
    case BarcodeSymbology::Pdf417: return 2;
  }
  return 0;
}

// QR Code's level: L, Q or H as given; any other text M; none asked for is L.
std::optional<char> qr_level(const BarcodeRequest& request) {
  if (request.symbology != BarcodeSymbology::Qr) return std::nullopt;
  if (!request.error_correction) return 'L';
  const std::string& level = *request.error_correction;
  if (level == "L" || level == "Q" || level == "H") return level.front();
  return 'M';
}

// The grid enlarged by `scale` cells a module and put at (left, top) of a W x H matrix;
// a linear grid's one row runs the full height.
CellMatrix place(const ModuleGrid& grid, std::uint32_t width, std::uint32_t height, std::uint32_t scale,
                 std::uint32_t left, std::uint32_t top, bool linear) {
  CellMatrix m{width, height, std::vector<bool>(std::size_t{width} * height, false)};
  const std::uint32_t rows = linear ? height : grid.height * scale;
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint32_t module_row = linear ? 0 : y / scale;
    for (std::uint32_t x = 0; x < grid.width * scale; ++x) {
      if (grid.at(x / scale, module_row)) m.dark[std::size_t{top + y} * width + left + x] = true;
    }
  }
  return m;
}

std::expected<CellMatrix, std::string> fit(const ModuleGrid& grid, const BarcodeRequest& request) {
  const bool linear = is_linear(request.symbology);
  const std::uint64_t margin = request.margin > 0 ? request.margin : default_margin(request.symbology);
  // The symbol with its quiet zones, in modules: the margin is on each side of a 2-D
  // symbol and in all for a linear one.
  const std::uint64_t symbol_width = grid.width + (linear ? margin : 2 * margin);
  const std::uint64_t symbol_height = linear ? 1 : grid.height + 2 * margin;
  const std::uint64_t width = std::max<std::uint64_t>(request.width_cells, symbol_width);
  const std::uint64_t height = std::max<std::uint64_t>(request.height_cells, symbol_height);
  if (width * height > kMaxBarcodeCells) {
    return std::unexpected(
        fmt::format("a barcode of {} x {} cells is larger than {} cells", width, height, kMaxBarcodeCells));
  }
  const std::uint64_t scale = linear ? width / symbol_width : std::min(width / symbol_width, height / symbol_height);
  // Centred; the odd cell of a remainder goes to the right or the bottom.
  const std::uint64_t left = (width - grid.width * scale) / 2;
  const std::uint64_t top = linear ? 0 : (height - grid.height * scale) / 2;
  return place(grid, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
               static_cast<std::uint32_t>(scale), static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
               linear);
}

std::string svg_of(const CellMatrix& m) {
  std::string svg = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {} {}">)", m.width, m.height);
  for (std::uint32_t x = 0; x < m.width; ++x) {
    for (std::uint32_t y = 0; y < m.height; ++y) {
      if (m.dark[std::size_t{y} * m.width + x]) {
        fmt::format_to(std::back_inserter(svg), R"(<rect x="{}" y="{}" width="1" height="1"/>)", x, y);
      }
    }
  }
  svg += "</svg>";
  return svg;
}

}  // namespace

std::expected<std::string, VdpError> generate_barcode_svg(const BarcodeRequest& request) {
  static const auto log = core::logger("folv_vdp::barcode");
  // Barcode contents are record data: the log shows their length only.
  log->info("Generating barcode {} for data of {} bytes", core::debug_text(request.symbology), request.data.size());

  auto grid = encode_symbol(request.data, request.symbology, qr_level(request));
  if (!grid) return std::unexpected(VdpError::barcode("zint encode error: " + grid.error()));
  auto matrix = fit(*grid, request);
  if (!matrix) return std::unexpected(VdpError::barcode(matrix.error()));

  std::string svg = svg_of(*matrix);
  log->debug("Barcode generated: SVG {} chars", svg.size());
  return svg;
}

}  // namespace folv::vdp
