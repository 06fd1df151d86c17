// The image-heavy sample of the conversion benchmark: pages that each show a large and a
// small photograph-like RGB JPEG (smooth colour fields with a grain that compresses as
// photographs do), 4.32 Mpx a page.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>

#include "pdf_file.hpp"

namespace folv::bench {

// Width × height RGB samples of a picture that `seed` varies: colour waves over the
// whole picture plus a per-pixel grain of ±8 levels.
inline std::vector<std::uint8_t> photo_samples(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  std::uint32_t state = seed * 2654435761u + 1;
  std::size_t at = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      const double base[3] = {128 + 100 * std::sin(6.0 * u + seed), 128 + 90 * std::cos(5.0 * v + 2.0 * u),
                              128 + 80 * std::sin(4.0 * (u + v) + seed * 0.5)};
      for (double channel : base) {
        state = state * 1664525u + 1013904223u;
        const int grain = static_cast<int>(state >> 28) - 8;
        rgb[at++] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(channel) + grain, 0, 255));
      }
    }
  }
  return rgb;
}

// The samples as a baseline JPEG at quality 85.
inline std::string jpeg_bytes(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t{info.next_scanline} * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

inline constexpr std::uint32_t kImagePages = 10;

// `pages` letter pages, each with a 2400 × 1600 and an 800 × 600 picture of its own.
inline std::string image_sample_pdf(std::uint32_t pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::uint32_t page = 0; page < pages; ++page) {
    const std::size_t first = objects.size() + 1;
    const std::uint32_t sizes[2][2] = {{2400, 1600}, {800, 600}};
    for (std::uint32_t k = 0; k < 2; ++k) {
      const auto [w, h] = sizes[k];
      const std::string jpeg = jpeg_bytes(photo_samples(w, h, 2 * page + k), w, h);
      objects.push_back(fmt::format(
          "<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/Filter /DCTDecode /Length {} >>\nstream\n{}\nendstream",
          w, h, jpeg.size(), jpeg));
    }
    const std::string content = "q 540 0 0 360 36 396 cm /Im0 Do Q q 240 0 0 180 36 150 cm /Im1 Do Q\n";
    kids += fmt::format("{} 0 R ", first + 2);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 {} 0 R /Im1 {} 0 R >> "
        ">> /Contents {} 0 R >>",
        first, first + 1, first + 3));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return folv::pdf::testing::pdf_from_objects(objects);
}

// The image-heavy sample in the temporary folder, written once per process and kept.
inline std::filesystem::path image_sample_path() {
  auto path = std::filesystem::temp_directory_path() / fmt::format("folv_export_images_{}.pdf", kImagePages);
  if (!std::filesystem::exists(path)) {
    folv::pdf::testing::write_bytes(path, image_sample_pdf(kImagePages));
    std::fprintf(stderr, "sample: %s\n", path.c_str());
  }
  return path;
}

}  // namespace folv::bench
