/*
 * Reads a Lab TIFF row by row or tile by tile and converts it to packed 8-bit RGBA through Little
 * CMS. read_lab_raster checks the sample format, builds one Lab to sRGB transform and passes each
 * decoded row to convert_row, which turns the samples into Lab doubles, runs the transform and
 * packs the result. Both paths share the transform and two scratch buffers, and a failed read
 * gives an error instead of a partial picture.
 */
#include "tiff_lab.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace folv::sheet {
namespace {

// Lets unique_ptr own a Little CMS handle, so that each early return releases it.
struct CloseProfile {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct DeleteTransform {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

// How the stored samples of one file read as Lab.
struct LabLayout {
  bool signed_ab = true;  // CIELab; ICC Lab stores a and b offset by 128
  int bits = 8;
  std::uint16_t samples = 3;
};

// Sample `s` of pixel `x` of stored row bytes.
std::uint32_t sample_at(const std::uint8_t* row, std::size_t x, int s, const LabLayout& layout) {
  // Samples are interleaved, so this index counts samples, not bytes; 16-bit data doubles it
  // below.
  const std::size_t at = x * layout.samples + static_cast<std::size_t>(s);
  if (layout.bits == 8) return row[at];
  std::uint16_t value = 0;
  std::memcpy(&value, row + 2 * at, 2);  // the library hands samples over in host order
  return value;
}

// The Lab value of pixel `x` of a stored row.
cmsCIELab lab_at(const std::uint8_t* row, std::size_t x, const LabLayout& layout) {
  const double full = layout.bits == 8 ? 255.0 : 65535.0;
  // A 16-bit a or b has 256 steps a level: a signed 0xFF00 is -256, which gives -1.0. With the
  // offset encoding, 0x8000 gives 32768 / 256 - 128 = 0.
  const double unit = layout.bits == 8 ? 1.0 : 256.0;  // a and b steps a level of a and b
  auto chroma = [&](int s) {
    const std::uint32_t v = sample_at(row, x, s, layout);
    if (!layout.signed_ab) return v / unit - 128.0;
    // The narrowing cast brings the sign back: an 8-bit sample of 200 becomes -56.
    const std::int32_t signed_value =
        layout.bits == 8 ? static_cast<std::int8_t>(v) : static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
    return signed_value / unit;
  };
  // L is unsigned in both encodings and its full range maps to 0 to 100, so 255 or 65535 gives
  // 100.
  return {sample_at(row, x, 0, layout) * 100.0 / full, chroma(1), chroma(2)};
}

// Converts `count` pixels of stored row bytes into the raster at `out`.
void convert_row(const std::uint8_t* row, std::size_t count, const LabLayout& layout, cmsHTRANSFORM transform,
                 std::vector<cmsCIELab>& lab, std::vector<std::uint8_t>& rgb, std::uint32_t* out) {
  // The caller passes the same two buffers for each row, so their memory is reused once they have
  // grown.
  lab.resize(count);
  rgb.resize(3 * count);
  for (std::size_t x = 0; x < count; ++x) lab[x] = lab_at(row, x, layout);
  cmsDoTransform(transform, lab.data(), rgb.data(), static_cast<cmsUInt32Number>(count));
  // The colours leave the transform as 8 bits, but alpha bypasses it: a 16-bit alpha keeps its
  // high byte, 65535 becoming 255.
  const int alpha_shift = layout.bits == 16 ? 8 : 0;
  for (std::size_t x = 0; x < count; ++x) {
    // The fourth sample is taken as alpha and further ones are ignored; with three samples the
    // pixel is opaque.
    const std::uint32_t a = layout.samples > 3 ? sample_at(row, x, 3, layout) >> alpha_shift : 255;
    // Red goes in the lowest byte and alpha in the highest, as TIFFGetR and TIFFGetA expect.
    out[x] = std::uint32_t{rgb[3 * x]} | std::uint32_t{rgb[3 * x + 1]} << 8 | std::uint32_t{rgb[3 * x + 2]} << 16 |
             a << 24;
  }
}

}  // namespace

bool is_lab_photometric(std::uint16_t photometric) {
  return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB;
}

std::expected<std::vector<std::uint32_t>, std::string> read_lab_raster(TIFF* tiff, std::uint32_t width,
                                                                       std::uint32_t height) {
  std::uint16_t photometric = 0, bits = 8, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  // sample_at and lab_at know only 8-bit and 16-bit integers, so floating-point samples are turned
  // away as well.
  if ((bits != 8 && bits != 16) || format == SAMPLEFORMAT_IEEEFP) {
    return std::unexpected(fmt::format("a Lab TIFF of {}-bit samples is not supported", bits));
  }
  if (samples < 3) return std::unexpected(fmt::format("a Lab TIFF of {} samples a pixel is not supported", samples));
  // sample_at finds a pixel's samples next to each other, which separate planes don't offer.
  if (planar != PLANARCONFIG_CONTIG) return std::unexpected(std::string("a Lab TIFF in separate planes is not supported"));
  const LabLayout layout{photometric == PHOTOMETRIC_CIELAB, bits, samples};

  const std::unique_ptr<void, CloseProfile> lab_profile(cmsCreateLab4Profile(nullptr));  // D50
  const std::unique_ptr<void, CloseProfile> srgb(cmsCreate_sRGBProfile());
  // Takes doubles in and gives three bytes a pixel out, matching the lab and rgb buffers of
  // convert_row.
  const std::unique_ptr<void, DeleteTransform> transform(cmsCreateTransform(
      lab_profile.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
  if (!transform) return std::unexpected(std::string("cannot set up the Lab to sRGB conversion"));

  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  std::vector<cmsCIELab> lab;
  std::vector<std::uint8_t> rgb;
  if (TIFFIsTiled(tiff)) {
    std::uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    const tmsize_t tile_size = TIFFTileSize(tiff);
    if (tile_width == 0 || tile_height == 0 || tile_size <= 0) return std::unexpected(std::string("bad TIFF tiles"));
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
    // The stride within a decoded tile, which stays that of a full tile even where the picture
    // covers only part of it.
    const std::size_t tile_row = static_cast<std::size_t>(TIFFTileRowSize(tiff));
    for (std::uint32_t y0 = 0; y0 < height; y0 += tile_height) {
      for (std::uint32_t x0 = 0; x0 < width; x0 += tile_width) {
        if (TIFFReadTile(tiff, tile.data(), x0, y0, 0, 0) < 0) return std::unexpected(std::string("a TIFF tile does not decode"));
        // Tiles at the bottom and right edges reach past the picture, and only the part inside is
        // copied: with a width of 300 and tiles of 256, the second tile gives 44 columns.
        const std::uint32_t rows = std::min(tile_height, height - y0);
        const std::uint32_t columns = std::min(tile_width, width - x0);
        for (std::uint32_t r = 0; r < rows; ++r) {
          convert_row(tile.data() + r * tile_row, columns, layout, transform.get(), lab, rgb,
                      raster.data() + static_cast<std::size_t>(y0 + r) * width + x0);
        }
      }
    }
    return raster;
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  // convert_row reads width × samples × bytes a sample without checking, so a shorter row buffer
  // is refused here: 100 pixels of three 16-bit samples need 600 bytes.
  if (row.size() < static_cast<std::size_t>(width) * samples * (bits / 8)) {
    return std::unexpected(std::string("bad TIFF scanline size"));
  }
  // Rows are read in ascending order, as compressed strips can't be read at random.
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return std::unexpected(std::string("a TIFF strip does not decode"));
    convert_row(row.data(), width, layout, transform.get(), lab, rgb, raster.data() + static_cast<std::size_t>(y) * width);
  }
  return raster;
}

}  // namespace folv::sheet
