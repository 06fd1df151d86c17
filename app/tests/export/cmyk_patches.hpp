// A CMYK picture of four patches, K 100, C 100, M + Y 100 and K 50, written as a TIFF or a
// JPEG by the image libraries: what a press-ready CMYK image holds.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace folvane::cmyk_patches {

// Each patch is kPatch pixels square, two across and two down: K 100 and C 100 above, M + Y
// 100 and K 50 below. JPEG blocks of 8 pixels lie inside one patch each, so each is flat.
inline constexpr std::uint32_t kPatch = 16;
inline constexpr std::uint32_t kSide = 2 * kPatch;
using Ink = std::array<std::uint8_t, 4>;
inline constexpr std::array<Ink, 4> kInks{{{0, 0, 0, 255}, {255, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 0, 128}}};

inline const Ink& ink_at(std::uint32_t x, std::uint32_t y) { return kInks[(y / kPatch) * 2 + x / kPatch]; }

// The centre pixel of patch `index` (as kInks).
inline std::array<std::uint32_t, 2> patch_centre(std::size_t index) {
  return {static_cast<std::uint32_t>(index % 2) * kPatch + kPatch / 2,
          static_cast<std::uint32_t>(index / 2) * kPatch + kPatch / 2};
}

// A TIFF of 8 or 16 bits a sample, with an opaque unassociated alpha sample when asked.
inline void write_tiff(const std::filesystem::path& path, int bits, bool alpha) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  const int samples = alpha ? 5 : 4;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
  if (alpha) {
    const std::uint16_t kinds[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  const int bytes = bits / 8;
  std::vector<std::uint8_t> row;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    row.clear();
    for (std::uint32_t x = 0; x < kSide; ++x) {
      for (int s = 0; s < samples; ++s) row.insert(row.end(), bytes, s == 4 ? 255 : ink_at(x, y)[s]);
    }
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  TIFFClose(tiff);
}

// A baseline JPEG with Adobe's marker, holding the inks inverted as Adobe's files do.
inline void write_adobe_jpeg(const std::filesystem::path& path) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&info, file);
  info.image_width = kSide;
  info.image_height = kSide;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row;
  while (info.next_scanline < kSide) {
    row.clear();
    for (std::uint32_t x = 0; x < kSide; ++x) {
      for (const std::uint8_t ink : ink_at(x, info.next_scanline)) row.push_back(static_cast<std::uint8_t>(255 - ink));
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

}  // namespace folvane::cmyk_patches
