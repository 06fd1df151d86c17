#include "folv/vdp/barcode.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "barcode_rules.hpp"
#include "barcode_symbol.hpp"
#include "folv/core/log.hpp"

namespace folv::vdp {
namespace {

using core::BarcodeSymbology;

const std::shared_ptr<spdlog::logger>& barcode_log() {
  static const auto log = core::logger("folv_vdp::barcode");
  return log;
}

// The quiet zones the symbologies ask for, in modules: left and right (QR Code, Data Matrix
// and PDF417 have them on every side).
struct QuietZones {
  std::uint64_t left = 0;
  std::uint64_t right = 0;
};

QuietZones standard_zones(BarcodeSymbology symbology) {
  switch (symbology) {
    case BarcodeSymbology::Qr: return {4, 4};
    case BarcodeSymbology::Code128:
    case BarcodeSymbology::Code39: return {10, 10};
    case BarcodeSymbology::Ean13: return {11, 7};
    case BarcodeSymbology::UpcA: return {9, 9};
    case BarcodeSymbology::DataMatrix: return {0, 0};
    case BarcodeSymbology::Pdf417: return {2, 2};
  }
  std::unreachable();
}

// The request's margin, on each side of a 2-D symbol and shared between both sides of a
// linear one; without one, the symbology's own quiet zones.
QuietZones quiet_zones(const BarcodeRequest& request) {
  if (request.margin == 0) return standard_zones(request.symbology);
  if (!is_linear(request.symbology)) return {request.margin, request.margin};
  return {request.margin / 2, request.margin - request.margin / 2};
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
BarcodeMatrix place(const ModuleGrid& grid, std::uint32_t width, std::uint32_t height, std::uint32_t scale,
                    std::uint32_t left, std::uint32_t top, bool linear) {
  BarcodeMatrix m{width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 0)};
  const std::uint32_t rows = linear ? height : grid.height * scale;
  const std::size_t span = std::size_t{grid.width} * scale;
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::uint8_t* row = m.dark.data() + std::size_t{top + y} * width + left;
    // The rows of one module row are copies of its first.
    if (y > 0 && (linear || y % scale != 0)) {
      std::memcpy(row, row - width, span);
      continue;
    }
    const std::uint32_t module_row = linear ? 0 : y / scale;
    for (std::uint32_t x = 0; x < grid.width; ++x) {
      if (grid.at(x, module_row)) std::memset(row + std::size_t{x} * scale, 1, scale);
    }
  }
  return m;
}

std::expected<BarcodeMatrix, VdpError> fit(const ModuleGrid& grid, const BarcodeRequest& request) {
  const bool linear = is_linear(request.symbology);
  const QuietZones zones = quiet_zones(request);
  // The symbol with its quiet zones, in modules.
  const std::uint64_t symbol_width = grid.width + zones.left + zones.right;
  const std::uint64_t symbol_height = linear ? 1 : grid.height + zones.left + zones.right;
  const std::uint64_t width = std::max<std::uint64_t>(request.width_cells, symbol_width);
  const std::uint64_t height = std::max<std::uint64_t>(request.height_cells, symbol_height);
  // Each side checked first: a margin near the 32-bit bound would make the product wrap.
  if (width > kMaxBarcodeCells || height > kMaxBarcodeCells || width * height > kMaxBarcodeCells) {
    return std::unexpected(VdpError::barcode(
        fmt::format("a barcode of {} x {} cells is larger than {} cells", width, height, kMaxBarcodeCells)));
  }
  const std::uint64_t scale = linear ? width / symbol_width : std::min(width / symbol_width, height / symbol_height);
  // Centred with its quiet zones; the odd cell of a remainder goes to the right or the
  // bottom. A wider left zone moves the symbol right by half the difference.
  const std::uint64_t left = (width - grid.width * scale + zones.left * scale - zones.right * scale) / 2;
  const std::uint64_t top = linear ? 0 : (height - grid.height * scale) / 2;
  return place(grid, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
               static_cast<std::uint32_t>(scale), static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
               linear);
}

// Whether every symbol that surely_encodes passes, with its quiet zones, fits a matrix of
// the requested size within the cell limit.
bool any_symbol_fits(const BarcodeRequest& request) {
  const QuietZones zones = quiet_zones(request);
  const std::uint64_t most = kMostSymbolModules + zones.left + zones.right;
  const std::uint64_t width = std::max<std::uint64_t>(request.width_cells, most);
  const std::uint64_t height = std::max<std::uint64_t>(request.height_cells, is_linear(request.symbology) ? 1 : most);
  return width <= kMaxBarcodeCells && height <= kMaxBarcodeCells && width * height <= kMaxBarcodeCells;
}

// The runs of dark cells of a row of `width` cells, as [begin, end) columns.
void row_runs(const std::uint8_t* row, std::uint32_t width, std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs) {
  runs.clear();
  const std::uint8_t* const end = row + width;
  for (const std::uint8_t* at = row; at < end;) {
    const auto* dark = static_cast<const std::uint8_t*>(std::memchr(at, 1, static_cast<std::size_t>(end - at)));
    if (dark == nullptr) break;
    const auto* light = static_cast<const std::uint8_t*>(std::memchr(dark, 0, static_cast<std::size_t>(end - dark)));
    if (light == nullptr) light = end;
    runs.emplace_back(static_cast<std::uint32_t>(dark - row), static_cast<std::uint32_t>(light - row));
    at = light;
  }
}

}  // namespace

std::expected<BarcodeMatrix, VdpError> generate_barcode(const BarcodeRequest& request) {
  // Barcode contents are record data: the log shows their length only. A merge makes a
  // symbol a record, so the line is at trace, below any filter a day's log keeps.
  barcode_log()->trace("Generating barcode {} for data of {} bytes", core::debug_text(request.symbology),
                       request.data.size());

  auto grid = encode_symbol(request.data, request.symbology, qr_level(request));
  if (!grid) return std::unexpected(std::move(grid.error()));
  return fit(*grid, request);
}

std::expected<void, VdpError> check_barcode(const BarcodeRequest& request) {
  if (auto refused = refuse_data(request.data, request.symbology)) {
    return std::unexpected(encode_error(*refused));
  }
  if (surely_encodes(request.data, request.symbology, qr_level(request)) && any_symbol_fits(request)) return {};
  auto matrix = generate_barcode(request);
  if (!matrix) return std::unexpected(std::move(matrix.error()));
  return {};
}

std::string barcode_svg(const BarcodeMatrix& m) {
  std::string svg = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {} {}">)", m.width, m.height);
  for (std::uint32_t x = 0; x < m.width; ++x) {
    for (std::uint32_t y = 0; y < m.height; ++y) {
      if (m.at(x, y)) fmt::format_to(std::back_inserter(svg), R"(<rect x="{}" y="{}" width="1" height="1"/>)", x, y);
    }
  }
  svg += "</svg>";
  return svg;
}

std::expected<std::string, VdpError> generate_barcode_svg(const BarcodeRequest& request) {
  auto matrix = generate_barcode(request);
  if (!matrix) return std::unexpected(std::move(matrix.error()));
  std::string svg = barcode_svg(*matrix);
  barcode_log()->trace("Barcode generated: SVG {} chars", svg.size());
  return svg;
}

std::vector<CellRect> dark_runs(const BarcodeMatrix& m) {
  std::vector<CellRect> rects;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  std::size_t first_above = 0;  // where the rectangles of the runs above begin
  for (std::uint32_t y = 0; y < m.height; ++y) {
    const std::uint8_t* row = m.dark.data() + std::size_t{y} * m.width;
    // A row equal to the one above has its runs: their rectangles grow down.
    if (y > 0 && std::memcmp(row, row - m.width, m.width) == 0) {
      for (std::size_t i = first_above; i < rects.size(); ++i) ++rects[i].height;
      continue;
    }
    row_runs(row, m.width, runs);
    first_above = rects.size();
    for (const auto& [begin, end] : runs) rects.push_back(CellRect{begin, y, end - begin, 1});
  }
  return rects;
}

}  // namespace folv::vdp
