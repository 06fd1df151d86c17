/*
 * Checks TIFF decoding by writing tiny pictures with known samples and comparing the bytes that
 * come back. Each test writes its file into a temporary directory, either sample by sample through
 * a callback or as one raw row, and hands the path to the decoder. Most checks look at the decoded
 * samples or the refusal text of `decode_image`; the compositing test instead unpacks the stream
 * that `image_to_xobject` builds. Table-driven tests reuse one file name, so a case must write its
 * file before it decodes, and the trace names the case that failed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "folv/pdf/stream_decode.hpp"
#include "folv/sheet/images/image_decode.hpp"
#include "folv/sheet/images/image_form.hpp"
#include "image_fixtures.hpp"

namespace folv::sheet {
namespace {

using pdf::testing::TempDir;
using namespace testing;

TEST(TiffDecode, EveryOrientationShowsThePictureAsTheTagDefinesIt) {
  // Stored rows "abc" and "def" (grey samples), shown as TIFF defines row 0 and column 0.
  struct Case {
    std::uint16_t orientation;
    std::uint32_t width, height;
    std::string shown;  // rows top first
  };
  // Orientations 5 to 8 swap width and height. For 6, the stored rows "abc", "def" turn a quarter
  // clockwise: column 0 read from the bottom gives "da", then "eb", then "fc", so "daebfc" at 2 ×
  // 3.
  const Case cases[] = {
      {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"}, {3, 3, 2, "fedcba"}, {4, 3, 2, "defabc"},
      {5, 2, 3, "adbecf"}, {6, 2, 3, "daebfc"}, {7, 2, 3, "fcebda"}, {8, 2, 3, "cfbead"},
      {0, 3, 2, "abcdef"}, {9, 3, 2, "abcdef"},  // no orientation the format defines: as stored
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const auto path = dir / "turned.tif";
    write_tiff_samples(path, 3, 2, TiffLayout{.orientation = c.orientation},
                       [](std::uint32_t r, std::uint32_t col, int) { return std::uint8_t('a' + r * 3 + col); });
    auto decoded = decode_image(path);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(decoded->samples, c.shown);
    // The embedding path must report the turned size as well, or the picture would be placed with
    // its sides exchanged.
    auto blob = image_to_xobject(path);
    ASSERT_TRUE(blob) << blob.error().message();
    EXPECT_EQ(blob->width, c.width);
    EXPECT_EQ(blob->height, c.height);
  }
}

TEST(TiffDecode, TurnedColourPixelsKeepTheirChannelsAndAlpha) {
  TempDir dir;
  const auto path = dir / "turned.tif";
  // The three colour samples and the alpha all differ in meaning, so a turn that moved single
  // bytes instead of whole four-byte pixels would show up as mixed channels.
  const TiffLayout layout{.photometric = PHOTOMETRIC_RGB, .colors = 3, .extra = EXTRASAMPLE_UNASSALPHA,
                          .orientation = ORIENTATION_RIGHTTOP};
  // Stored pixel (r, c) is (r, c, 7, 255) with a 3 × 2 picture.
  write_tiff_samples(path, 3, 2, layout, [](std::uint32_t r, std::uint32_t c, int s) {
    return std::uint8_t(s == 0 ? r : s == 1 ? c : s == 2 ? 7 : 255);
  });
  auto decoded = decode_image(path);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->width, 2u);
  ASSERT_EQ(decoded->height, 3u);
  // Turned a quarter clockwise: the shown top row is stored column 0, bottom row first.
  const std::string shown(decoded->samples);
  EXPECT_EQ(shown.substr(0, 8), std::string("\1\0\7\xFF\0\0\7\xFF", 8));
  // A shown row is 2 pixels of 4 bytes, so byte 16 starts the third and last row: stored column 2,
  // again with stored row 1 before row 0. The explicit length keeps the zero bytes in the expected
  // string.
  EXPECT_EQ(shown.substr(16, 8), std::string("\1\2\7\xFF\0\2\7\xFF", 8));
}

TEST(TiffDecode, AlphaIsCompositedOntoWhiteOnceForEveryLayout) {
  struct Case {
    std::string name;
    TiffLayout layout;
  };
  const std::vector<Case> cases{
      {"grey, unassociated", {.extra = EXTRASAMPLE_UNASSALPHA}},
      {"grey, associated", {.extra = EXTRASAMPLE_ASSOCALPHA}},
      {"grey, unassociated, planes", {.extra = EXTRASAMPLE_UNASSALPHA, .planar = PLANARCONFIG_SEPARATE}},
      {"grey, min-is-white, unassociated", {.photometric = PHOTOMETRIC_MINISWHITE, .extra = EXTRASAMPLE_UNASSALPHA}},
      {"RGB, unassociated", {.photometric = PHOTOMETRIC_RGB, .colors = 3, .extra = EXTRASAMPLE_UNASSALPHA}},
      {"RGB, associated", {.photometric = PHOTOMETRIC_RGB, .colors = 3, .extra = EXTRASAMPLE_ASSOCALPHA}},
      {"RGB, unassociated, 16 bits",
       {.photometric = PHOTOMETRIC_RGB, .colors = 3, .extra = EXTRASAMPLE_UNASSALPHA, .bits = 16}},
      {"RGB, unassociated, planes",
       {.photometric = PHOTOMETRIC_RGB, .colors = 3, .extra = EXTRASAMPLE_UNASSALPHA, .planar = PLANARCONFIG_SEPARATE}},
  };
  // One pixel a column: colour samples 200, 100, 50 over alphas 0, 51, 100, 180, 255.
  const unsigned alphas[] = {0, 51, 100, 180, 255};
  const unsigned colors[] = {200, 100, 50};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool associated = c.layout.extra == EXTRASAMPLE_ASSOCALPHA;
    const bool white_is_zero = c.layout.photometric == PHOTOMETRIC_MINISWHITE;
    const auto path = dir / "alpha.tif";
    // The sample after the last colour is the alpha, so its index is 1 for grey and 3 for RGB.
    write_tiff_samples(path, 5, 1, c.layout, [&](std::uint32_t, std::uint32_t col, int s) {
      const unsigned a = alphas[col];
      if (s == c.layout.colors) return std::uint8_t(a);
      // Associated samples are stored multiplied by alpha.
      return std::uint8_t(associated ? (colors[s] * a + 127) / 255 : colors[s]);
    });
    auto blob = image_to_xobject(path);
    ASSERT_TRUE(blob) << blob.error().message();
    pdf::Document document;
    // The composited picture is taken from the first extra XObject that the blob carries, after
    // undoing its stream filters.
    const std::string samples =
        *pdf::decode_stream(document, *blob->extra_xobjects.at(0).second.as_stream()).value();
    // One byte per colour sample and none for alpha, for the 16-bit and separate-plane layouts
    // too.
    ASSERT_EQ(samples.size(), 5u * c.layout.colors);
    for (std::size_t col = 0; col < 5; ++col) {
      for (int s = 0; s < c.layout.colors; ++s) {
        const unsigned a = alphas[col];
        // A min-is-white sample of 200 is the grey 55.
        const unsigned color = white_is_zero ? 255 - colors[s] : colors[s];
        // Colour 200 at alpha 51 gives (200 × 51 + 255 × 204) / 255 = 244. Compositing that result
        // a second time would give 252, so a repeated blend is caught.
        const int expected = static_cast<int>((color * a + 255 * (255 - a)) / 255);
        // The tolerance of 1 is for associated alpha: colour 100 at alpha 180 is stored as 71, and
        // 71 plus 75 of white is 146, where the exact formula truncates to 145.
        const int got = static_cast<std::uint8_t>(samples[col * c.layout.colors + s]);
        // Premultiplied samples have lost a little precision on the way.
        EXPECT_LE(std::abs(got - expected), associated ? 1 : 0) << "alpha " << a << " sample " << s;
      }
    }
  }
}

// Lab pixels are D50 colours: white (L 100, a = b = 0) prints white and a neutral grey
// stays neutral, in every Lab encoding.
TEST(TiffDecode, LabWhiteStaysWhite) {
  struct Case {
    std::string name;
    TiffLayout layout;
    std::uint8_t neutral;  // the stored a and b of a neutral colour
  };
  // CIELab stores a and b as signed numbers, so neutral is 0; ICC Lab stores them offset by 128.
  // Mixing up the two encodings would tint both pixels.
  const std::vector<Case> cases{
      {"CIELab", {.photometric = PHOTOMETRIC_CIELAB, .colors = 3}, 0},
      {"CIELab, 16 bits", {.photometric = PHOTOMETRIC_CIELAB, .colors = 3, .bits = 16}, 0},
      {"CIELab, alpha", {.photometric = PHOTOMETRIC_CIELAB, .colors = 3, .extra = EXTRASAMPLE_UNASSALPHA}, 0},
      {"ICC Lab", {.photometric = PHOTOMETRIC_ICCLAB, .colors = 3}, 128},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "lab.tif";
    // Column 0 white, column 1 a mid grey (L 50).
    write_tiff_samples(path, 2, 1, c.layout, [&](std::uint32_t, std::uint32_t column, int s) {
      if (s == 3) return std::uint8_t{255};
      if (s == 0) return std::uint8_t(column == 0 ? 255 : 128);
      return c.neutral;
    });
    auto decoded = decode_image(path);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(decoded->color);
    // The step between pixels comes from the decoded picture, since the layout with alpha may
    // carry a fourth channel.
    const int stride = decoded->channels();
    const auto at = [&](int pixel, int channel) {
      return static_cast<int>(static_cast<std::uint8_t>(decoded->samples[pixel * stride + channel]));
    };
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_GE(at(0, channel), 254) << channel;
      EXPECT_NEAR(at(1, channel), at(1, 0), 1) << channel;
    }
    // A stored L of 128 is 100 × 128 / 255, about 50.2, which is roughly 119 in sRGB.
    EXPECT_NEAR(at(1, 0), 119, 2);
  }
}

// A one-row TIFF of `width` pixels whose stored row is `row` as written.
void write_tiff_row(const std::filesystem::path& path, std::uint32_t width, std::uint16_t photometric,
                    std::uint16_t samples, std::uint16_t bits, std::uint16_t format, const std::string& row) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  // The fields describe how the row is laid out, so libtiff needs them before the first scanline
  // is written.
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  // `TIFFWriteScanline` takes a mutable buffer, hence the copy. The row must fill a whole
  // scanline: two 12-bit samples, for instance, take 3 bytes.
  std::string copy = row;
  TIFFWriteScanline(tiff, copy.data(), 0, 0);
  // Closing writes out the directory, so the file can be read only after this.
  TIFFClose(tiff);
}

// Lays the values out in the host's byte order, which is also the order libtiff expects in a
// scanline buffer.
template <typename T>
std::string bytes_of(std::initializer_list<T> values) {
  std::string out;
  for (T value : values) out.append(reinterpret_cast<const char*>(&value), sizeof value);
  return out;
}

// Samples the library's RGBA reader does not take (12 and 32 bits, 16-bit CMYK, signed
// integers, floats) are read as stored and reduced to 8 bits: signed ones from zero to their
// largest, floats from 0 to 1, infinities clamped like any number beyond. What gives no
// colour (NaN) or is not read is refused, naming why.
TEST(TiffDecode, SamplesAreReadAsTheFileMeansThemOrRefusedByName) {
  struct Case {
    std::string name;
    std::uint16_t photometric, samples, bits, format;
    std::string row;
    // Either the expected 8-bit samples or the exact refusal text.
    std::expected<std::string, std::string> shown;
  };
  const auto refused = [](const char* why) { return std::unexpected(std::string(why)); };
  // Middle values pin the rounding. The 12-bit row holds 0xFFF and 0x800, and 2048 / 4095 × 255 is
  // about 127.53, so 0x80; signed 16384 of 32767 also lands just above 127.5. In CMYK, a black of
  // 32768 leaves about 127.498, so green and blue are 0x7F while full cyan takes red to 0.
  const std::vector<Case> cases{
      {"12-bit grey", PHOTOMETRIC_MINISBLACK, 1, 12, SAMPLEFORMAT_UINT, std::string("\xFF\xF8\x00", 3), "\xFF\x80"},
      {"32-bit grey", PHOTOMETRIC_MINISBLACK, 1, 32, SAMPLEFORMAT_UINT, bytes_of<std::uint32_t>({0xFFFFFFFF, 0x80000000}),
       "\xFF\x80"},
      {"32-bit float RGB", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP, bytes_of<float>({1, 0, 0.5f, 0, 2, -1}),
       std::string("\xFF\x00\x80\x00\xFF\x00", 6)},
      {"16-bit CMYK", PHOTOMETRIC_SEPARATED, 4, 16, SAMPLEFORMAT_UINT,
       bytes_of<std::uint16_t>({0, 0, 0, 0, 65535, 0, 0, 32768}), std::string("\xFF\xFF\xFF\x00\x7F\x7F", 6)},
      {"16-bit signed RGB", PHOTOMETRIC_RGB, 3, 16, SAMPLEFORMAT_INT,
       bytes_of<std::int16_t>({32767, -32768, 0, 16384, -1, 32767}), std::string("\xFF\x00\x00\x80\x00\xFF", 6)},
      {"8-bit signed grey", PHOTOMETRIC_MINISBLACK, 1, 8, SAMPLEFORMAT_INT, "\x7F\x80", std::string("\xFF\x00", 2)},
      {"32-bit float RGB, infinite", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP,
       bytes_of<float>({INFINITY, -INFINITY, 0.5f, -INFINITY, INFINITY, 0}), std::string("\xFF\x00\x80\x00\xFF\x00", 6)},
      {"NaN", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP, bytes_of<float>({0, NAN, 0, 1, 1, 1}),
       refused("the TIFF holds samples that are NaN (not a number), which give no colour")},
      {"16-bit float", PHOTOMETRIC_RGB, 3, 16, SAMPLEFORMAT_IEEEFP, bytes_of<std::uint16_t>({0, 0, 0, 0, 0, 0}),
       refused("a TIFF of 16-bit floating-point samples is not supported")},
      {"complex", PHOTOMETRIC_MINISBLACK, 1, 32, SAMPLEFORMAT_COMPLEXINT, bytes_of<std::uint32_t>({0, 0}),
       refused("a TIFF of 32-bit complex integer samples is not supported")},
      {"signed Lab", PHOTOMETRIC_CIELAB, 3, 8, SAMPLEFORMAT_INT, std::string(6, '\0'),
       refused("a TIFF of 8-bit signed integer samples of this kind is not supported")},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "deep.tif";
    write_tiff_row(path, 2, c.photometric, c.samples, c.bits, c.format, c.row);
    auto decoded = decode_image(path);
    // Stops unless both sides agree on success or refusal, so the branches below read a value or
    // an error that both of them hold.
    ASSERT_EQ(decoded.has_value(), c.shown.has_value()) << (decoded ? "decoded" : decoded.error());
    if (decoded) {
      EXPECT_EQ(decoded->samples, *c.shown);
    } else {
      EXPECT_EQ(decoded.error(), c.shown.error());
    }
  }
}

// A strip that starts past the end of the file is refused, saying where it starts.
TEST(TiffDecode, AStripPastTheEndIsRefusedWhereItStarts) {
  TempDir dir;
  const auto path = dir / "cut.tif";
  write_tiff_row(path, 2, PHOTOMETRIC_RGB, 3, 8, SAMPLEFORMAT_UINT, std::string(6, '\x40'));
  // The strip's offset, in the classic little-endian directory libtiff wrote, moved on to
  // byte 1,000,000,000.
  std::string file = pdf::testing::read_bytes(path);
  // The mark for little-endian order. The reads below assume it, and so does writing the new
  // offset straight from memory.
  ASSERT_EQ(file.substr(0, 2), "II");
  // Reads `size` bytes, at most 4, from the highest down: the bytes 2A 01 give 1, then 1 × 256 +
  // 42 = 298. The cast keeps bytes above 0x7F from being sign-extended.
  auto number = [&](std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(file[at + i]);
    return value;
  };
  // Bytes 4 to 7 of the header hold the offset of the first directory.
  const std::uint32_t directory = number(4, 4);
  bool moved = false;
  for (std::uint32_t i = 0; i < number(directory, 2); ++i) {
    // A directory is a 2-byte entry count followed by 12-byte entries that each begin with their
    // tag. With the directory at byte 8, entry 1 starts at 8 + 2 + 12 = 22.
    const std::size_t entry = directory + 2 + 12 * i;
    if (number(entry, 2) != TIFFTAG_STRIPOFFSETS) continue;
    const std::uint32_t far = 1'000'000'000;
    // The last 4 bytes of an entry hold the value itself when it fits. The picture has a single
    // strip, so this is the strip's offset and not a pointer to a list.
    file.replace(entry + 8, 4, reinterpret_cast<const char*>(&far), 4);
    moved = true;
  }
  // Without this, a file whose entry was not found would be decoded unaltered, and the failure
  // would point at the decoder.
  ASSERT_TRUE(moved);
  pdf::testing::write_bytes(path, file);
  auto decoded = decode_image(path);
  ASSERT_FALSE(decoded);
  // The replacement kept the length, so `file.size()` is also the size on disk that the message
  // must quote.
  EXPECT_EQ(decoded.error(),
            fmt::format("TIFF strip 0 starts at byte 1000000000, past the end of the file ({} bytes)", file.size()));
}

}  // namespace
}  // namespace folv::sheet
