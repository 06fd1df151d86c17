// Barcodes: one data text encoded in one symbology and drawn as SVG, one unit a cell.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "folv/core/barcode_symbology.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

struct BarcodeRequest {
  std::string data;  // never empty
  core::BarcodeSymbology symbology = core::BarcodeSymbology::Qr;
  std::optional<std::string> error_correction;  // QR Code only: "L", "Q" or "H"; any other text is M
  std::uint32_t width_cells = 0;                // the requested size of the matrix
  std::uint32_t height_cells = 0;
  std::uint32_t margin = 0;  // in modules; 0 is the symbology's standard quiet zones
};

// The largest matrix drawn, in cells; a larger requested size is refused.
inline constexpr std::uint64_t kMaxBarcodeCells = 4u << 20;

// A barcode's matrix of cells, dark or light, row by row from the top left.
struct BarcodeMatrix {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 1 for a dark cell, 0 for a light one: a byte a cell, so that rows are compared and
  // searched whole.
  std::vector<std::uint8_t> dark;

  bool at(std::uint32_t x, std::uint32_t y) const { return dark[std::size_t{y} * width + x] != 0; }
  friend bool operator==(const BarcodeMatrix&, const BarcodeMatrix&) = default;
};

// A rectangle of dark cells, in cells from the matrix's top left.
struct CellRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

// The barcode of `request` as a matrix of at least the requested size. The symbol with
// its quiet zones is enlarged by a whole factor to fill that size and centred:
//   QR Code, Data Matrix, PDF417  square modules of N x N cells, the margin on every side;
//   Code 128, Code 39, EAN-13,    modules N cells wide over the whole height, the margin
//   UPC-A                         shared between both sides.
// Without a margin the symbology's standard quiet zones apply, in modules: QR Code 4,
// Data Matrix none, PDF417 2 on every side; Code 128 and Code 39 10 on each side, EAN-13
// 11 left and 7 right, UPC-A 9 on each side.
// Data the symbology cannot carry fails with VdpError Barcode ("barcode error: zint
// encode error: ..."). The log shows the data's length, never the data.
std::expected<BarcodeMatrix, VdpError> generate_barcode(const BarcodeRequest& request);

// The matrix as SVG: viewBox "0 0 W H", one 1 x 1 rect for each dark cell, column by
// column, top to bottom.
std::string barcode_svg(const BarcodeMatrix& matrix);

// Whether generate_barcode succeeds on `request`, with its error when not, decided without
// encoding wherever the symbology's rules settle it: EAN-13, UPC-A and Code 39 always, the
// others while the data lies well inside their largest symbol and the requested size is
// small enough for any symbol. Otherwise the barcode is encoded to tell.
std::expected<void, VdpError> check_barcode(const BarcodeRequest& request);

// generate_barcode drawn as barcode_svg.
std::expected<std::string, VdpError> generate_barcode_svg(const BarcodeRequest& request);

// The dark cells as few rectangles, with no overlap: each row's runs of dark cells,
// a run and the equal runs of the rows below it (a bar, or one row of modules) made one
// rectangle. Top to bottom, left to right.
std::vector<CellRect> dark_runs(const BarcodeMatrix& matrix);

}  // namespace folv::vdp
