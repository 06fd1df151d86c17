// Shared helpers of the input tests: scratch folders and small generated files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>

#include "pdf_file.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace folvane::input_fixtures {

using folv::pdf::testing::pdf_from_objects;
using folv::pdf::testing::read_bytes;
using folv::pdf::testing::write_bytes;
using testing::TempDir;

using folv::core::testing::ScopedEnv;

// A document of pages with the given page dictionaries' extra entries (each page
// gets /Type /Page and /Parent); the Pages node carries `pages_extra`.
inline std::string pdf_with_pages(const std::vector<std::string>& page_entries, const std::string& pages_extra = "") {
  std::string kids;
  for (std::size_t i = 0; i < page_entries.size(); ++i) kids += fmt::format("{} 0 R ", i + 3);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, page_entries.size(), pages_extra)};
  for (const std::string& entries : page_entries) {
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R {} >>", entries));
  }
  return pdf_from_objects(objects);
}

// The signature and IHDR chunk of a PNG file: all that inspection reads.
inline void write_png_header(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
  }
  bytes += std::string("\x08\x02\0\0\0", 5);
  write_bytes(path, bytes);
}

// A grey JPEG file.
inline void write_jpeg(const std::filesystem::path& path, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width), 128);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

inline const std::string letter_page = "/MediaBox [0 0 612 792]";
// An A4 page, which a new job places two to its A3 sheet at their own size.
inline const std::string a4_page = "/MediaBox [0 0 595.2756 841.8898]";

// A PDF of `pages` pages of 300 x 400 points written into `dir`, named after its count.
inline std::filesystem::path write_pdf_of_pages(const std::filesystem::path& dir, std::size_t pages) {
  const std::filesystem::path pdf = dir / fmt::format("in{}.pdf", pages);
  write_bytes(pdf, pdf_with_pages(std::vector<std::string>(pages, "/MediaBox [0 0 300 400]")));
  return pdf;
}

}  // namespace folvane::input_fixtures
