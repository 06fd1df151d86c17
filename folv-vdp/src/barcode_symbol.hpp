// The barcode generator's layer: one symbol encoded by zint and read back as a grid of
// modules, from its matrix (QR Code) or its vector output.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/barcode_symbology.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

// Dark and light modules, row by row, without quiet zones. A linear symbol is one row:
// its bars run the full height of whatever it is drawn into.
struct ModuleGrid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<bool> dark;

  bool at(std::uint32_t x, std::uint32_t y) const { return dark[std::size_t{y} * width + x]; }
};

bool is_linear(core::BarcodeSymbology symbology);

// The generator's refusal of the data: the barcode error "zint encode error: {why}".
VdpError encode_error(std::string_view why);

// `data` (UTF-8) encoded in `symbology`; `qr_level` is the QR Code error-correction
// level, one of L, M, Q and H. Fails with the encode_error of the generator's description
// of the fault.
std::expected<ModuleGrid, VdpError> encode_symbol(std::string_view data, core::BarcodeSymbology symbology,
                                                  std::optional<char> qr_level);

}  // namespace folv::vdp
