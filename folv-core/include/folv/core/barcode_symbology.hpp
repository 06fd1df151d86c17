// The barcode kinds a data-merge job can print, with their JSON names.
#pragma once

#include "folv/core/record.hpp"

namespace folv::core {

enum class BarcodeSymbology { Qr, Code128, Code39, Ean13, UpcA, DataMatrix, Pdf417 };

template <>
struct Enum<BarcodeSymbology> {
  static constexpr std::string_view name = "BarcodeSymbology";
  static constexpr std::array variants = {
      rec::value("Qr", BarcodeSymbology::Qr),         rec::value("Code128", BarcodeSymbology::Code128),
      rec::value("Code39", BarcodeSymbology::Code39), rec::value("Ean13", BarcodeSymbology::Ean13),
      rec::value("UpcA", BarcodeSymbology::UpcA),     rec::value("DataMatrix", BarcodeSymbology::DataMatrix),
      rec::value("Pdf417", BarcodeSymbology::Pdf417)};
};

}  // namespace folv::core
