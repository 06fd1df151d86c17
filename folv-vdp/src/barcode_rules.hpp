// What the data of each symbology may hold, decided from the data alone: the rules that
// refuse it before the generator sees it, and those that tell, without encoding, that the
// generator will take it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "folv/core/barcode_symbology.hpp"

namespace folv::vdp {

// Why `data` cannot be a barcode of `symbology`, for data the generator would otherwise
// change rather than refuse, or that a rule settles: EAN-13 and UPC-A take exactly their
// digits with a correct check digit (no computed check digit, no add-on), Code 39 at most
// 80 characters of its own set (no small letters, which the generator would make capitals).
std::optional<std::string> refuse_data(std::string_view data, core::BarcodeSymbology symbology);

// Whether the generator surely encodes `data`, which refuse_data passed: EAN-13, UPC-A and
// Code 39 always; the others while the data lies well inside the capacity of their largest
// symbol at `qr_level` (QR Code's L, M, Q or H). False means only that encoding decides.
bool surely_encodes(std::string_view data, core::BarcodeSymbology symbology, std::optional<char> qr_level);

// Modules no symbol that surely_encodes passes exceeds, across or down, quiet zones apart.
inline constexpr std::uint64_t kMostSymbolModules = 1200;

}  // namespace folv::vdp
