// Small files that a renderer cannot draw within any sane memory or time: content bombs
// of the decode budget's filters, and drawings that make the SVG library panic or
// allocate without end. Each made here, in milliseconds.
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

// A convolution of order 20 × 21, whose kernel the SVG library cannot hold: it panics.
inline std::string convolve_panic_svg() {
  std::string kernel;
  for (int i = 0; i < 20 * 21; ++i) kernel += i == 0 ? "1" : " 0";
  return fmt::format(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><filter id="f">)svg"
      R"svg(<feConvolveMatrix order="20 21" kernelMatrix="{}"/></filter>)svg"
      R"svg(<rect width="100" height="100" fill="#08f" filter="url(#f)"/></svg>)svg",
      kernel);
}

// One rectangle blurred by 5000 on the largest page a PDF allows (200 inches a side).
inline std::string huge_blur_svg() {
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="14400pt" height="14400pt">)svg"
         R"svg(<filter id="b"><feGaussianBlur stdDeviation="5000"/></filter>)svg"
         R"svg(<rect width="100%" height="100%" filter="url(#b)"/></svg>)svg";
}

}  // namespace folvane::testing
