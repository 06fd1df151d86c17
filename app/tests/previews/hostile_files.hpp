// Small files that a renderer cannot draw within any sane memory or time: content bombs
// of the decode budget's filters. Each made here, in milliseconds.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "deflate_bomb.hpp"
#include "folv/pdf/flate.hpp"
#include "pdf_file.hpp"

namespace folvane::testing {

// A one-page PDF of 100 × 100 pt whose content stream has `filters` over `data`.
inline std::string pdf_with_content(std::string_view filters, const std::string& data) {
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> /Contents 4 0 R >>",
       fmt::format("<< /Filter {} /Length {} >>\nstream\n{}\nendstream", filters, data.size(), data)});
}

// Content of 1100 MiB of spaces, Flate twice then hexadecimal.
inline std::string hex_flate_bomb_pdf() {
  const std::string twice = *folv::pdf::flate_encode(folv::pdf::testing::deflated_repeats(' ', 1100));
  std::string hex;
  for (unsigned char c : twice) hex += fmt::format("{:02x}", c);
  return pdf_with_content("[/ASCIIHexDecode /FlateDecode /FlateDecode]", hex + ">");
}

}  // namespace folvane::testing
