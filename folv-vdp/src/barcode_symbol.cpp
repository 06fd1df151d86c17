#include "barcode_symbol.hpp"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "barcode_rules.hpp"

namespace folv::vdp {
namespace {

using core::BarcodeSymbology;

int zint_symbology(BarcodeSymbology symbology) {
  switch (symbology) {
    case BarcodeSymbology::Qr: return BARCODE_QRCODE;
    case BarcodeSymbology::Code128: return BARCODE_CODE128;
    case BarcodeSymbology::Code39: return BARCODE_CODE39;
    case BarcodeSymbology::Ean13: return BARCODE_EANX;
    case BarcodeSymbology::UpcA: return BARCODE_UPCA;
    case BarcodeSymbology::DataMatrix: return BARCODE_DATAMATRIX;
    case BarcodeSymbology::Pdf417: return BARCODE_PDF417;
  }
  std::unreachable();
}

int zint_qr_level(char level) {
  switch (level) {
    case 'L': return 1;
    case 'M': return 2;
    case 'Q': return 3;
    default: return 4;
  }
}

using Symbol = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;

// zint's vector output counts two units a module at scale 1.
std::uint32_t modules(float units) { return static_cast<std::uint32_t>(std::lround(units / 2.0f)); }

// The symbol's matrix as zint leaves it after encoding: row by row, eight modules a byte,
// the first module in the lowest bit.
ModuleGrid matrix_modules(const zint_symbol& symbol) {
  ModuleGrid grid;
  grid.width = static_cast<std::uint32_t>(symbol.width);
  grid.height = static_cast<std::uint32_t>(symbol.rows);
  grid.dark.assign(std::size_t{grid.width} * grid.height, false);
  auto cell = grid.dark.begin();
  for (std::uint32_t y = 0; y < grid.height; ++y) {
    for (std::uint32_t x = 0; x < grid.width; ++x, ++cell) {
      if ((symbol.encoded_data[y][x >> 3] >> (x & 7)) & 1) *cell = true;
    }
  }
  return grid;
}

}  // namespace

bool is_linear(BarcodeSymbology symbology) {
  return symbology != BarcodeSymbology::Qr && symbology != BarcodeSymbology::DataMatrix &&
         symbology != BarcodeSymbology::Pdf417;
}

VdpError encode_error(std::string_view why) { return VdpError::barcode(fmt::format("zint encode error: {}", why)); }

std::expected<ModuleGrid, VdpError> encode_symbol(std::string_view data, BarcodeSymbology symbology,
                                                  std::optional<char> qr_level) {
  if (auto refused = refuse_data(data, symbology)) return std::unexpected(encode_error(*refused));

  Symbol symbol(ZBarcode_Create(), &ZBarcode_Delete);
  if (!symbol) return std::unexpected(encode_error("out of memory"));
  symbol->symbology = zint_symbology(symbology);
  symbol->input_mode = UNICODE_MODE;
  symbol->show_hrt = 0;
  symbol->output_options = BARCODE_NO_QUIET_ZONES;  // quiet zones are laid out by the caller
  if (qr_level) symbol->option_1 = zint_qr_level(*qr_level);
  if (symbology == BarcodeSymbology::DataMatrix) symbol->option_3 = DM_SQUARE;

  // Results below ZINT_ERROR are warnings (an ECI inserted for non-Latin text, say).
  if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size())) >= ZINT_ERROR) {
    return std::unexpected(encode_error(symbol->errtxt));
  }
  // A QR Code's modules are its matrix, one bit each: read without drawing the vector
  // output, which costs a third as much again as the encoding.
  if (symbology == BarcodeSymbology::Qr) return matrix_modules(*symbol);
  if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR) return std::unexpected(encode_error(symbol->errtxt));

  const zint_vector& vector = *symbol->vector;
  ModuleGrid grid;
  grid.width = modules(vector.width);
  grid.height = is_linear(symbology) ? 1 : modules(vector.height);
  grid.dark.assign(std::size_t{grid.width} * grid.height, false);
  for (const zint_vector_rect* r = vector.rectangles; r != nullptr; r = r->next) {
    const std::uint32_t x0 = std::min(modules(r->x), grid.width);
    const std::uint32_t x1 = std::min(modules(r->x + r->width), grid.width);
    const std::uint32_t y0 = is_linear(symbology) ? 0 : std::min(modules(r->y), grid.height);
    const std::uint32_t y1 = is_linear(symbology) ? 1 : std::min(modules(r->y + r->height), grid.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
      std::fill_n(grid.dark.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * grid.width + x0), x1 - x0, true);
    }
  }
  return grid;
}

}  // namespace folv::vdp
