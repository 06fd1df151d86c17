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

// LZW codes (early change, 9 to 12 bits, most significant bit first) of `cycles` runs of
// spaces, each as long as one code table allows (7,225,701 bytes), with a clear code
// between them.
inline std::string lzw_runs_of_spaces(std::uint32_t cycles) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  auto put = [&](std::uint32_t code, int width) {
    buffer = (buffer << width) | code;
    bits += width;
    while (bits >= 8) {
      out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
      bits -= 8;
    }
    buffer &= (1u << bits) - 1;
  };
  // The width of code `i` after a clear: the decoder's next entry is 258 + i - 1.
  auto width = [](std::uint32_t i) {
    const std::uint32_t next = 258 + (i == 0 ? 0 : i - 1) + 1;
    return next < 512 ? 9 : next < 1024 ? 10 : next < 2048 ? 11 : 12;
  };
  constexpr std::uint32_t kCodes = 3801;
  for (std::uint32_t cycle = 0; cycle < cycles; ++cycle) {
    // Code 0 is one space; code i the run of i + 1, the entry the decoder is about to make.
    for (std::uint32_t i = 0; i < kCodes; ++i) put(i == 0 ? ' ' : 258 + i - 1, width(i));
    put(cycle + 1 < cycles ? 256 : 257, width(kCodes));
  }
  if (bits > 0) put(0, 8 - bits);
  return out;
}

// A one-page PDF of 100 × 100 pt whose content stream has `filters` over `data`.
inline std::string pdf_with_content(std::string_view filters, const std::string& data) {
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> /Contents 4 0 R >>",
       fmt::format("<< /Filter {} /Length {} >>\nstream\n{}\nendstream", filters, data.size(), data)});
}

// A two-page PDF of 100 × 100 pt pages whose second page's content stream has `filters`
// over `data`; the first page is blank.
inline std::string pdf_with_second_page_content(std::string_view filters, const std::string& data) {
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> /Contents 5 0 R >>",
       fmt::format("<< /Filter {} /Length {} >>\nstream\n{}\nendstream", filters, data.size(), data)});
}

// Run-length data of `mebibytes` MiB of spaces, each pair of bytes a run of 128.
inline std::string run_length_spaces(std::uint64_t mebibytes) {
  std::string out;
  out.reserve(mebibytes << 14);
  for (std::uint64_t i = 0; i < (mebibytes << 13); ++i) out += "\x81 ";
  out += '\x80';
  return out;
}

// A one-page PDF whose /Contents array lists one stream of 83 KB `listings` times.
inline std::string listed_contents_pdf(std::uint32_t listings) {
  std::string content;
  for (int i = 0; content.size() < 83'000; ++i) content += fmt::format("{} {} 10 10 re f\n", i % 90, i * 7 % 90);
  std::string array = "[";
  for (std::uint32_t i = 0; i < listings; ++i) array += "4 0 R ";
  array += "]";
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> /Contents " + array + " >>",
       fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)});
}

// A one-page PDF that draws a form XObject whose content is 1.5 GiB of spaces, LZW then Flate.
inline std::string form_bomb_pdf() {
  const std::string data = *folv::pdf::flate_encode(lzw_runs_of_spaces(223));
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /F 5 0 R >> >> "
       "/Contents 4 0 R >>",
       "<< /Length 6 >>\nstream\n/F Do\n\nendstream",
       fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter [/FlateDecode /LZWDecode] "
                   "/Length {} >>\nstream\n{}\nendstream",
                   data.size(), data)});
}

// A PDF whose page tree lists its one page `listings` times, its content `mebibytes` MiB
// of drawing, deflated.
inline std::string repeated_page_pdf(std::uint32_t listings, std::uint64_t mebibytes) {
  std::string content;
  content.reserve(mebibytes << 20);
  while (content.size() < (mebibytes << 20)) content += "0 0 1 rg 0 0 10 10 re f\n";
  const std::string deflated = *folv::pdf::flate_encode(content, 9);
  std::string kids = "[";
  for (std::uint32_t i = 0; i < listings; ++i) kids += "3 0 R ";
  kids += "]";
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", fmt::format("<< /Type /Pages /Kids {} /Count {} >>", kids, listings),
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> /Contents 4 0 R >>",
       fmt::format("<< /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream", deflated.size(), deflated)});
}

// Content of 1.5 GiB of spaces, LZW then Flate.
inline std::string lzw_bomb_pdf() {
  return pdf_with_content("[/FlateDecode /LZWDecode]", *folv::pdf::flate_encode(lzw_runs_of_spaces(223)));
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
