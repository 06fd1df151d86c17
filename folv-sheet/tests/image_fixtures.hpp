// Small raster files written with the image libraries, for the image tests.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "fixtures.hpp"

namespace folv::sheet::testing {

enum class PngKind { Grey, Grey16, Rgb, Palette, Rgba };

// A PNG of `w` × `h` whose every pixel is `pixel` (samples of the kind's 8-bit format;
// Grey16 repeats each 8-bit grey into 16 bits, Palette draws colour index 0 as `pixel`).
inline void write_png(const std::filesystem::path& path, PngKind kind, std::uint32_t w, std::uint32_t h,
                      std::vector<std::uint8_t> pixel) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  std::vector<std::uint8_t> colormap;
  std::vector<std::uint8_t> data;
  switch (kind) {
    case PngKind::Grey: image.format = PNG_FORMAT_GRAY; break;
    case PngKind::Grey16: image.format = PNG_FORMAT_LINEAR_Y; break;
    case PngKind::Rgb: image.format = PNG_FORMAT_RGB; break;
    case PngKind::Rgba: image.format = PNG_FORMAT_RGBA; break;
    case PngKind::Palette:
      image.format = PNG_FORMAT_RGB_COLORMAP;
      image.colormap_entries = 2;
      colormap = {pixel[0], pixel[1], pixel[2], 0, 0, 0};
      pixel = {0};
      break;
  }
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) {
    for (std::uint8_t sample : pixel) {
      if (kind == PngKind::Grey16) {
        // Linear 16-bit: the library writes these values as they are.
        data.push_back(sample);
        data.push_back(sample);
      } else {
        data.push_back(sample);
      }
    }
  }
  png_image_write_to_file(&image, path.c_str(), 0, data.data(), 0, colormap.empty() ? nullptr : colormap.data());
  png_image_free(&image);
}

// A PNG of `h` rows equal to `row` (the samples as the file stores them, 16-bit ones
// big-endian) through libpng's full writer, with a gAMA chunk when `gamma` is given.
inline void write_png_rows(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, int depth,
                           int color_type, std::string row, std::optional<double> gamma = std::nullopt) {
  FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, w, h, depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (gamma) png_set_gAMA(png, info, *gamma);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

enum class JpegKind { Grey, Rgb, Progressive, Cmyk, PlainCmyk };

// A JPEG of `w` × `h` in one flat colour (grey, RGB or CMYK samples by kind; Cmyk files
// get the Adobe marker and hold inverted inks, so 255 is no ink; PlainCmyk ones have no
// marker and hold the inks as they are).
inline void write_jpeg(const std::filesystem::path& path, JpegKind kind, std::uint32_t w, std::uint32_t h,
                       std::vector<std::uint8_t> pixel) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&info, file);
  info.image_width = w;
  info.image_height = h;
  info.input_components = static_cast<int>(pixel.size());
  const bool cmyk = kind == JpegKind::Cmyk || kind == JpegKind::PlainCmyk;
  info.in_color_space = kind == JpegKind::Grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  if (kind == JpegKind::PlainCmyk) info.write_Adobe_marker = FALSE;
  jpeg_set_quality(&info, 95, TRUE);
  if (kind == JpegKind::Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row;
  for (std::uint32_t x = 0; x < w; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  while (info.next_scanline < h) {
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// An RGB TIFF of `pages` directories; page n is `w + n` wide and filled with `pixel`.
inline void write_tiff(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, int pages,
                       std::vector<std::uint8_t> pixel) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < pages; ++page) {
    const std::uint32_t width = w + static_cast<std::uint32_t>(page);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::uint8_t> row;
    for (std::uint32_t x = 0; x < width; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
    for (std::uint32_t y = 0; y < h; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

// The stored form of a TIFF written by write_tiff_samples.
struct TiffLayout {
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t colors = 1;             // colour samples a pixel
  std::uint16_t extra = EXTRASAMPLE_UNSPECIFIED;  // the alpha sample's kind; UNSPECIFIED: none
  std::uint16_t bits = 8;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

// A TIFF of `w` × `h` stored pixels whose sample `s` of the pixel in stored row `r`,
// column `c` is `sample(r, c, s)` (8-bit values; 16-bit files repeat the byte).
template <typename Sample>
void write_tiff_samples(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                        const TiffLayout& layout, Sample sample) {
  const bool has_alpha = layout.extra != EXTRASAMPLE_UNSPECIFIED;
  const int count = layout.colors + (has_alpha ? 1 : 0);
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, count);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, h);
  if (has_alpha) {
    const std::uint16_t kinds[] = {layout.extra};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  const int bytes = layout.bits / 8;
  const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
  for (int plane = 0; plane < (separate ? count : 1); ++plane) {
    for (std::uint32_t r = 0; r < h; ++r) {
      std::vector<std::uint8_t> row;
      for (std::uint32_t c = 0; c < w; ++c) {
        for (int s = separate ? plane : 0; s < (separate ? plane + 1 : count); ++s) {
          row.insert(row.end(), bytes, sample(r, c, s));
        }
      }
      TIFFWriteScanline(tiff, row.data(), r, static_cast<std::uint16_t>(plane));
    }
  }
  TIFFClose(tiff);
}

// A lossless WebP of `w` × `h` RGBA pixels, all `pixel`.
inline void write_webp(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                       std::vector<std::uint8_t> pixel) {
  std::vector<std::uint8_t> data;
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) data.insert(data.end(), pixel.begin(), pixel.end());
  std::uint8_t* out = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(data.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 4), &out);
  pdf::testing::write_bytes(path, std::string(reinterpret_cast<char*>(out), size));
  WebPFree(out);
}

}  // namespace folv::sheet::testing
