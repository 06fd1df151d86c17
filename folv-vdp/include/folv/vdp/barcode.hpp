// Barcodes: one data text encoded in one symbology and drawn as SVG, one unit a cell.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "folv/core/vdp_config.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

struct BarcodeRequest {
  std::string data;  // never empty
  core::BarcodeSymbology symbology = core::BarcodeSymbology::Qr;
  std::optional<std::string> error_correction;  // QR Code only: "L", "Q" or "H"; any other text is M
  std::uint32_t width_cells = 0;                // the requested size of the matrix
  std::uint32_t height_cells = 0;
  std::uint32_t margin = 0;  // in modules; 0 is the symbology's default quiet zone
};

// The largest matrix drawn, in cells; a larger requested size is refused.
inline constexpr std::uint64_t kMaxBarcodeCells = 4u << 20;

// The barcode of `request` as SVG: viewBox "0 0 W H" over a matrix of W x H cells, one
// 1 x 1 rect for each dark cell, column by column, top to bottom. The symbol with its
// quiet zones is enlarged by a whole factor to fill the requested size and centred:
//   QR Code, Data Matrix, PDF417  square modules of N x N cells, quiet zones on every
//                                 side (QR 4 modules, Data Matrix none, PDF417 2);
//   Code 128, Code 39, EAN-13,    modules N cells wide over the whole height, the margin
//   UPC-A                         counted in modules in all (10, 10, 9, 9).
// Data the symbology cannot carry fails with VdpError Barcode ("barcode error: zint
// encode error: ..."). The log shows the data's length, never the data.
std::expected<std::string, VdpError> generate_barcode_svg(const BarcodeRequest& request);

}  // namespace folv::vdp
