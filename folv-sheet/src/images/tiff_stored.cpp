/*
 * Reads TIFF layouts that libtiff's RGBA reader does not take as they are meant: Lab, 12- and
 * 32-bit samples, 16-bit CMYK, signed and floating-point samples. decode_tiff first asks
 * reads_as_stored, then read_stored_raster, which checks the tags into a Layout, builds a
 * RowConverter from it and feeds it rows from tiles or scanlines. The raster that comes out is
 * packed like the RGBA reader's, so the caller handles both alike. The sample readers trust the
 * Layout, so what layout_of refuses must match what they can read.
 */
#include "images/tiff_stored.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "folv/sheet/images/image_decode.hpp"

namespace folv::sheet {
namespace {

// Little CMS handles are void pointers, which unique_ptr's default deleter cannot free.
struct CloseProfile {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct DeleteTransform {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

constexpr std::string_view kNanSamples = "the TIFF holds samples that are NaN (not a number), which give no colour";

// InvertedGrey stores white as zero. Lab holds a and b as signed integers, IccLab as unsigned ones
// offset by 128.
enum class Colors { Grey, InvertedGrey, Rgb, Cmyk, Lab, IccLab };

// How the stored samples of one file read.
struct Layout {
  Colors colors = Colors::Grey;
  // Once layout_of accepts a file this is 8, 12, 16 or 32; raw_sample takes whatever is not 8, 16
  // or 32 as 12.
  int bits = 8;
  bool floats = false;
  bool signed_ints = false;
  std::uint16_t samples = 1;  // a pixel, extra samples included
  // Also the index of the alpha sample, if there is one.
  int color_samples = 1;
  bool alpha = false;  // the sample after the colours
};

bool is_lab(std::uint16_t photometric) { return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB; }

// Sample `s` of pixel `x` of a stored row: the integer as stored (host order, as the library
// hands it over), or a float's bits.
std::uint32_t raw_sample(const std::uint8_t* row, std::size_t x, int s, const Layout& layout) {
  const std::size_t index = x * layout.samples + static_cast<std::size_t>(s);
  switch (layout.bits) {
    case 8: return row[index];
    case 16: {
      std::uint16_t value = 0;
      // Copied rather than read through a cast pointer, which would break the aliasing rules and
      // could be misaligned.
      std::memcpy(&value, row + 2 * index, 2);
      return value;
    }
    case 32: {
      std::uint32_t value = 0;
      std::memcpy(&value, row + 4 * index, 4);
      return value;
    }
    default: {  // 12 bits, packed from the most significant bit, rows starting on a byte
      // Two samples share three bytes. For AB CD EF, sample 0 starts at bit 0 and takes the upper
      // 12 bits of ABCD, ABC; sample 1 starts at bit 12, in the middle of byte 1, and takes the
      // lower 12 bits of CDEF, DEF.
      const std::size_t bit = index * 12;
      const std::uint32_t pair = (std::uint32_t{row[bit / 8]} << 8) | row[bit / 8 + 1];
      return bit % 8 == 0 ? pair >> 4 : pair & 0xFFF;
    }
  }
}

// A sample as a share of its full scale, 0 to 1: a float clamped to it (infinities too), a
// signed integer from zero to its largest value, negative ones as zero. NaN stays NaN.
double unit_sample(const std::uint8_t* row, std::size_t x, int s, const Layout& layout) {
  const std::uint32_t raw = raw_sample(row, x, s, layout);
  if (layout.floats) {
    float value = 0;
    std::memcpy(&value, &raw, 4);
    return std::isnan(value) ? value : std::clamp(static_cast<double>(value), 0.0, 1.0);
  }
  if (layout.signed_ints) {
    // The narrowing casts bring back the sign that raw_sample's unsigned result lost: an 8-bit
    // 0xFF becomes -1, and so zero below.
    const std::int64_t value = layout.bits == 8    ? static_cast<std::int8_t>(raw)
                               : layout.bits == 16 ? static_cast<std::int16_t>(raw)
                                                   : static_cast<std::int32_t>(raw);
    // An 8-bit 64 gives 64 / 127, about 0.504. The shift is done in 64 bits so that 32-bit samples
    // do not overflow it.
    return std::max<std::int64_t>(value, 0) / static_cast<double>((std::uint64_t{1} << (layout.bits - 1)) - 1);
  }
  return raw / static_cast<double>((std::uint64_t{1} << layout.bits) - 1);
}

// Expects 0 to 1, without NaN: convert turns NaN away before it gets here. Rounds to the nearest
// level, so 0.5 gives 128.
std::uint8_t level(double unit) { return static_cast<std::uint8_t>(std::lround(unit * 255)); }

// The Lab value of pixel `x` of a stored row of 8 or 16 bits a sample.
cmsCIELab lab_at(const std::uint8_t* row, std::size_t x, const Layout& layout) {
  // With 16 bits, a and b are stored in steps of 1/256, so an IccLab sample of 32768 gives 32768 /
  // 256 - 128 = 0. With 8 bits a step is one unit, so a Lab byte of 0xF6 gives -10.
  const double unit = layout.bits == 8 ? 1.0 : 256.0;  // a stored step of a and b
  auto chroma = [&](int s) {
    const std::uint32_t v = raw_sample(row, x, s, layout);
    if (layout.colors == Colors::IccLab) return v / unit - 128.0;
    const std::int32_t signed_value =
        layout.bits == 8 ? static_cast<std::int8_t>(v) : static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
    return signed_value / unit;
  };
  // Lightness is unsigned in both kinds and runs from 0 to 100.
  return {unit_sample(row, x, 0, layout) * 100.0, chroma(1), chroma(2)};
}

// Converts the pixels of stored rows into the raster.
class RowConverter {
 public:
  // Makes the colour transform once for the whole file, and only for Lab, so the one step that can
  // fail is over before rows are read. The profiles are closed on return; the transform does not
  // need them afterwards.
  static std::expected<RowConverter, std::string> create(const Layout& layout) {
    RowConverter converter(layout);
    if (layout.colors == Colors::Lab || layout.colors == Colors::IccLab) {
      const std::unique_ptr<void, CloseProfile> lab(cmsCreateLab4Profile(nullptr));  // D50
      const std::unique_ptr<void, CloseProfile> srgb(cmsCreate_sRGBProfile());
      converter.transform_.reset(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_8,
                                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
      if (!converter.transform_) return std::unexpected(std::string("cannot set up the Lab to sRGB conversion"));
    }
    return converter;
  }

  // False when a sample is NaN, which gives no colour.
  bool convert(const std::uint8_t* row, std::size_t count, std::uint32_t* out) {
    const Layout& l = layout_;
    // The row is checked before anything is written to `out`. Extra samples count too, so a NaN in
    // a sample that is not used for colour still refuses the file.
    if (l.floats) {
      for (std::size_t x = 0; x < count; ++x) {
        for (int s = 0; s < l.samples; ++s) {
          if (std::isnan(unit_sample(row, x, s, l))) return false;
        }
      }
    }
    rgb_.resize(3 * count);
    // Either branch fills rgb_ with three bytes a pixel; alpha is added afterwards from the stored
    // row, since the colour transform does not carry it.
    if (transform_) {
      lab_.resize(count);
      for (std::size_t x = 0; x < count; ++x) lab_[x] = lab_at(row, x, l);
      cmsDoTransform(transform_.get(), lab_.data(), rgb_.data(), static_cast<cmsUInt32Number>(count));
    } else {
      for (std::size_t x = 0; x < count; ++x) {
        std::uint8_t* p = &rgb_[3 * x];
        const auto unit = [&](int s) { return unit_sample(row, x, s, l); };
        switch (l.colors) {
          case Colors::Grey: p[0] = p[1] = p[2] = level(unit(0)); break;
          case Colors::InvertedGrey: p[0] = p[1] = p[2] = level(1 - unit(0)); break;
          case Colors::Rgb:
            for (int c = 0; c < 3; ++c) p[c] = level(unit(c));
            break;
          case Colors::Cmyk:
            // Each ink takes light away and black dims what is left: cyan 0.2 with black 0.5 gives
            // red 0.8 × 0.5 = 0.4, or 102.
            for (int c = 0; c < 3; ++c) p[c] = level((1 - unit(c)) * (1 - unit(3)));
            break;
          // The Lab kinds do not come here, as create gives them a transform or fails.
          default: break;
        }
      }
    }
    for (std::size_t x = 0; x < count; ++x) {
      const std::uint32_t a = l.alpha ? level(unit_sample(row, x, l.color_samples, l)) : 255;
      // Red goes in the lowest byte and alpha in the highest, the order TIFFGetR to TIFFGetA read
      // in decode_tiff: 16, 32, 48 and alpha 255 make 0xFF302010.
      out[x] = std::uint32_t{rgb_[3 * x]} | std::uint32_t{rgb_[3 * x + 1]} << 8 | std::uint32_t{rgb_[3 * x + 2]} << 16 |
               a << 24;
    }
    return true;
  }

 private:
  explicit RowConverter(const Layout& layout) : layout_(layout) {}

  Layout layout_;
  // Null unless the colours are Lab or IccLab; convert picks its branch by it.
  std::unique_ptr<void, DeleteTransform> transform_;
  // Working space for one row, kept between calls to save allocations, so a converter handles one
  // row at a time.
  std::vector<cmsCIELab> lab_;
  std::vector<std::uint8_t> rgb_;
};

// How the samples of a SampleFormat read, for messages.
std::string_view format_words(std::uint16_t format) {
  switch (format) {
    case SAMPLEFORMAT_UINT: return "";
    case SAMPLEFORMAT_INT: return "signed integer ";
    case SAMPLEFORMAT_IEEEFP: return "floating-point ";
    case SAMPLEFORMAT_COMPLEXINT: return "complex integer ";
    case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex floating-point ";
    default: return "untyped ";
  }
}

// Gathers the tags into a Layout, or says why the file cannot be read. The checks are what lets
// raw_sample, unit_sample and lab_at do without their own.
std::expected<Layout, std::string> layout_of(TIFF* tiff) {
  std::uint16_t photometric = 0, bits = 8, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  std::uint16_t inks = 4;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
  Layout layout;
  layout.bits = bits;
  layout.samples = samples;
  layout.floats = format == SAMPLEFORMAT_IEEEFP;
  layout.signed_ints = format == SAMPLEFORMAT_INT;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: layout.colors = Colors::Grey, layout.color_samples = 1; break;
    case PHOTOMETRIC_MINISWHITE: layout.colors = Colors::InvertedGrey, layout.color_samples = 1; break;
    case PHOTOMETRIC_RGB: layout.colors = Colors::Rgb, layout.color_samples = 3; break;
    case PHOTOMETRIC_SEPARATED: layout.colors = Colors::Cmyk, layout.color_samples = 4; break;
    case PHOTOMETRIC_CIELAB: layout.colors = Colors::Lab, layout.color_samples = 3; break;
    case PHOTOMETRIC_ICCLAB: layout.colors = Colors::IccLab, layout.color_samples = 3; break;
    // A 12-bit palette image, for one, is sent here by its depth and refused.
    default: return std::unexpected(fmt::format("a TIFF of photometric interpretation {} is not supported", photometric));
  }
  const bool lab = is_lab(photometric);
  if (layout.colors == Colors::Cmyk && inks != INKSET_CMYK) return std::unexpected(std::string("a TIFF of inks other than CMYK is not supported"));
  // Signed 12-bit samples are refused because unit_sample has no sign extension for that width.
  const bool integers = format == SAMPLEFORMAT_UINT || (layout.signed_ints && bits != 12);
  if ((bits != 8 && bits != 12 && bits != 16 && bits != 32) || (layout.floats && bits != 32) ||
      !(integers || layout.floats)) {
    return std::unexpected(fmt::format("a TIFF of {}-bit {}samples is not supported", bits, format_words(format)));
  }
  // lab_at knows unsigned storage of 8 or 16 bits, with the sign of a and b settled by the
  // photometric tag.
  if (lab && (bits == 12 || bits == 32 || format != SAMPLEFORMAT_UINT)) {
    return std::unexpected(
        fmt::format("a TIFF of {}-bit {}samples of this kind is not supported", bits, format_words(format)));
  }
  // With fewer samples than colours, a pixel's last colours would be read from the next pixel.
  if (samples < layout.color_samples) {
    return std::unexpected(fmt::format("a TIFF of {} samples a pixel is not supported", samples));
  }
  // Rows are read as interleaved pixels, and the readers below ask for plane 0 alone.
  if (planar != PLANARCONFIG_CONTIG) return std::unexpected(std::string("a TIFF of this layout in separate planes is not supported"));
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  // An extra sample of unspecified kind counts here too; decode_tiff then ignores the alpha byte.
  layout.alpha = samples > layout.color_samples && extra_count > 0 && extra != nullptr;
  return layout;
}

}  // namespace

// Complex and untyped samples are claimed as well, so that layout_of can refuse them by name.
bool reads_as_stored(TIFF* tiff) {
  std::uint16_t photometric = 0, bits = 8, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  // The RGBA reader takes every sample as an unsigned integer.
  return is_lab(photometric) || bits == 12 || bits == 32 || (photometric == PHOTOMETRIC_SEPARATED && bits == 16) ||
         format != SAMPLEFORMAT_UINT;
}

// Gives the pixels row by row as stored, without applying the orientation tag. `width` and
// `height` must be the file's own; decode_tiff has already held four bytes a pixel to the decoded
// limit, which bounds the raster allocated here.
std::expected<std::vector<std::uint32_t>, std::string> read_stored_raster(TIFF* tiff, std::uint32_t width,
                                                                          std::uint32_t height) {
  auto layout = layout_of(tiff);
  if (!layout) return std::unexpected(layout.error());
  auto converter = RowConverter::create(*layout);
  if (!converter) return std::unexpected(converter.error());
  // Rounded up to whole bytes: three 12-bit grey pixels are 36 bits, so 5 bytes.
  const std::size_t row_bytes = (std::size_t{width} * layout->samples * layout->bits + 7) / 8;
  // The stored rows and tiles are held a piece at a time, each under the decoded limit.
  const auto too_large = [](std::uint64_t bytes) { return bytes > kMaxDecodedBytes; };
  // A negative size counts as zero, since the cast would otherwise make it huge.
  if (too_large(row_bytes) || too_large(static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tiff), 0)))) {
    return std::unexpected(std::string("a TIFF row exceeds the decoded size limit"));
  }

  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  if (TIFFIsTiled(tiff)) {
    std::uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    const tmsize_t tile_size = TIFFTileSize(tiff);
    const std::size_t tile_row = static_cast<std::size_t>(TIFFTileRowSize(tiff));
    if (tile_size > 0 && too_large(static_cast<std::uint64_t>(tile_size))) {
      return std::unexpected(std::string("a TIFF tile exceeds the decoded size limit"));
    }
    // A zero side would keep the loops below from advancing, and a tile row shorter than its
    // pixels need would have convert read into the next row or past the tile.
    if (tile_width == 0 || tile_height == 0 || tile_size <= 0 ||
        tile_row < (std::size_t{tile_width} * layout->samples * layout->bits + 7) / 8) {
      return std::unexpected(std::string("bad TIFF tiles"));
    }
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
    for (std::uint32_t y0 = 0; y0 < height; y0 += tile_height) {
      for (std::uint32_t x0 = 0; x0 < width; x0 += tile_width) {
        if (TIFFReadTile(tiff, tile.data(), x0, y0, 0, 0) < 0) {
          return std::unexpected(std::string("a TIFF tile does not decode"));
        }
        // Tiles at the right and bottom edges are stored full size, and their padding is skipped:
        // at a width of 100 with tiles of 64, the second one gives 36 columns.
        const std::uint32_t rows = std::min(tile_height, height - y0);
        const std::uint32_t columns = std::min(tile_width, width - x0);
        for (std::uint32_t r = 0; r < rows; ++r) {
          // Rows lie tile_row bytes apart in the tile however few columns are used, and `width`
          // pixels apart in the raster.
          if (!converter->convert(tile.data() + r * tile_row, columns,
                                  raster.data() + static_cast<std::size_t>(y0 + r) * width + x0)) {
            return std::unexpected(std::string(kNanSamples));
          }
        }
      }
    }
    return raster;
  }
  // A byte to spare: a 12-bit sample is read as the two bytes it lies in.
  std::vector<std::uint8_t> row(std::max(static_cast<std::size_t>(TIFFScanlineSize(tiff)), row_bytes) + 1);
  // A scanline shorter than the tags call for would leave the end of the buffer unfilled by the
  // read, yet convert would take pixels from it.
  if (static_cast<std::size_t>(TIFFScanlineSize(tiff)) < row_bytes) return std::unexpected(std::string("bad TIFF scanline size"));
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are asked for from the top down, the order in which compressed strips decode without
    // starting over.
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return std::unexpected(std::string("a TIFF strip does not decode"));
    if (!converter->convert(row.data(), width, raster.data() + static_cast<std::size_t>(y) * width)) {
      return std::unexpected(std::string(kNanSamples));
    }
  }
  return raster;
}

}  // namespace folv::sheet
