// Ghostscript's 32-bit CMYK TIFF renders, read back for comparisons.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <tiffio.h>

namespace folv::color::testing {

struct CmykImage {
  std::uint32_t width = 0;
  std::vector<std::vector<std::uint8_t>> rows;
  // Rows run from the top of the page.
  std::array<int, 4> at(int x, int y) const {
    const std::uint8_t* p = &rows.at(static_cast<std::size_t>(y))[static_cast<std::size_t>(x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Empty rows when the file cannot be read or is not four-channel.
inline CmykImage read_cmyk_tiff(const std::filesystem::path& path) {
  CmykImage image;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return image;
  std::uint32_t height = 0;
  std::uint16_t channels = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
  if (channels == 4) {
    for (std::uint32_t y = 0; y < height; ++y) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
      TIFFReadScanline(tiff, row.data(), y);
      image.rows.push_back(std::move(row));
    }
  }
  TIFFClose(tiff);
  return image;
}

}  // namespace folv::color::testing
