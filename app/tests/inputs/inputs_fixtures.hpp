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
#include <zlib.h>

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

// A PNG chunk: length, type, data and the CRC of type and data.
inline std::string png_chunk(std::string_view type, std::string_view data) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((data.size() >> shift) & 0xff));
  chunk += type;
  chunk += data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((crc >> shift) & 0xff));
  return chunk;
}

// The signature and IHDR chunk of an 8-bit RGB PNG file, and with `pixels` its grey picture.
inline std::string png_bytes(std::uint32_t width, std::uint32_t height, bool pixels = true) {
  std::string header;
  for (const std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((value >> shift) & 0xff));
  }
  header += std::string("\x08\x02\0\0\0", 5);
  std::string bytes = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header);
  if (!pixels) return bytes;
  std::string rows;
  for (std::uint32_t y = 0; y < height; ++y) rows += '\0' + std::string(std::size_t{width} * 3, '\x80');
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string compressed(size, '\0');
  compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  compressed.resize(size);
  return bytes + png_chunk("IDAT", compressed) + png_chunk("IEND", "");
}

// A PNG file with its header alone, as a damaged file may end.
inline void write_png_header(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  write_bytes(path, png_bytes(width, height, false));
}

// A grey PNG file in RGB.
inline void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  write_bytes(path, png_bytes(width, height));
}

// A mid-grey JPEG file, in one component or, with `components` 3, in RGB.
inline void write_jpeg(const std::filesystem::path& path, int width, int height, int components = 1) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width * components), 128);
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
