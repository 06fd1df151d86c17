/*
 * Converts image samples to CMYK with a mapper that only inverts, so that the expected bytes can
 * be worked out by hand. The tests follow the data through its steps: unpacking packed rows,
 * applying /Decode, undoing filters, converting in bands, and compressing into memory or a spool.
 * Small helpers build the image dictionaries, and one function turns each outcome, converted, kept
 * or failed, into text that a single comparison can check. Colour keys are checked apart, through
 * the stencil that comes with the converted samples.
 */
#include "images/image_samples.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folv/pdf/flate.hpp"
#include "folv/pdf/spool.hpp"
#include "image_fakes.hpp"

namespace folv::color {
namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;
using testing::InvertingMapper;

ContentValue integer(std::int64_t v) { return ContentValue{v}; }
ContentValue name(std::string text) { return ContentValue{ContentValue::Name{std::move(text)}}; }
ContentValue array(std::vector<ContentValue> items) { return ContentValue{ContentValue::Array{std::move(items)}}; }

const PdfColorSpace kRgb{PdfColorSpace::DeviceRGB{}};
const PdfColorSpace kGray{PdfColorSpace::DeviceGray{}};

// The entries of `more` follow the three basic ones, so /Width is first in the list; the
// colour-key test reads it from there.
ImageEntries image(std::int64_t w, std::int64_t h, std::int64_t bits, ImageEntries more = {}) {
  ImageEntries entries = {{"Width", integer(w)}, {"Height", integer(h)}, {"BitsPerComponent", integer(bits)}};
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// The inflated output as bytes, "kept", or the error's message.
std::string convert(const ImageEntries& entries, std::string_view data, const PdfColorSpace& space,
                    InvertingMapper& mapper) {
  auto out = convert_image_samples(entries, data, space, mapper);
  if (!out) return out.error().message();
  // Success has two forms: an empty optional means the image stays as it is, and only a filled one
  // holds converted data to inflate.
  if (!*out) return "kept";
  std::string shown;
  const pdf::Object parms((*out)->decode_parms);
  for (char c : testing::inflate_rows((*out)->data, &parms))
    shown += (shown.empty() ? "" : " ") + std::to_string(static_cast<std::uint8_t>(c));
  return shown;
}

// After the data come the bytes per row, the samples per row and the bits per sample. Each depth
// is stretched to 0..255, so the bits 101 of A0 become FF 00 FF.
TEST(ImageSamples, UnpacksEveryDepthFromRowStarts) {
  // Two rows of 3 samples each; the last bits of each row are padding.
  EXPECT_EQ(unpack_image_rows("\xA0\xC0", 1, 3, 1), std::string("\xFF\x00\xFF\xFF\xFF\x00", 6));
  // 1B is 00 01 10 11 in pairs of bits. Each value is multiplied by 85, giving 00 55 AA, and the
  // fourth pair is padding because the row has only three samples.
  EXPECT_EQ(unpack_image_rows("\x1B", 1, 3, 2), std::string("\x00\x55\xAA", 3));
  EXPECT_EQ(unpack_image_rows("\x0F\x80", 2, 3, 4), std::string("\x00\xFF\x88", 3));
  // The literal has a length of its own (sv), as a plain C string would end at the first zero
  // byte. The pairs 8080, FFFF and 0000 become one byte each.
  EXPECT_EQ(unpack_image_rows("\x80\x80\xFF\xFF\x00\x00"sv, 6, 3, 16), std::string("\x80\xFF\x00", 3));
  EXPECT_EQ(unpack_image_rows("abc", 2, 2, 8), "ab");  // a partial row is ignored
}

TEST(ImageSamples, DecodeTablesRoundAndClamp) {
  // Each pair of numbers gives one component's table from sample to decoded byte. In the second,
  // 255 becomes 0.5 × 255 = 127.5 and rounds up to 128. In the third, 200 would become 400 and is
  // clamped to 255.
  const auto tables = build_decode_tables({1, 0, 0, 0.5, 0, 2});
  EXPECT_EQ(tables[0][0], 255);
  EXPECT_EQ(tables[0][1], 254);
  EXPECT_EQ(tables[0][128], 127);
  EXPECT_EQ(tables[0][255], 0);
  EXPECT_EQ(tables[1][255], 128);
  EXPECT_EQ(tables[2][200], 255);
}

TEST(ImageSamples, ConvertsDepthsFiltersAndDecode) {
  InvertingMapper mapper;
  EXPECT_EQ(convert(image(2, 1, 8), "\x00\xFF"sv, kGray, mapper), "255 255 255 0 0 0 0 0");
  // The top two bits of 80 are 1 and 0, so the samples are FF and 00 before the mapper inverts
  // them.
  EXPECT_EQ(convert(image(2, 1, 1), "\x80", kGray, mapper), "0 0 0 0 255 255 255 0");
  // /Decode [1 0] is applied before the mapper: 00 becomes FF, which is then inverted to no ink at
  // all.
  EXPECT_EQ(convert(image(1, 1, 8, {{"Decode", array({integer(1), integer(0)})}}), "\x00"sv, kGray, mapper), "0 0 0 0");
  const std::string flated = pdf::flate_encode("\x10\x20\x30").value();
  EXPECT_EQ(convert(image(1, 1, 8, {{"Filter", name("Fl")}}), flated, kRgb, mapper), "239 223 207 0");
  std::string hex;
  for (char c : flated) hex += fmt::format("{:02X}", static_cast<std::uint8_t>(c));
  // Filters are listed in the order of decoding, so the hexadecimal text is undone first and its
  // result is inflated. The > ends the hexadecimal data.
  EXPECT_EQ(convert(image(1, 1, 8, {{"Filter", array({name("AHx"), name("Fl")})}}), hex + ">", kRgb, mapper),
            "239 223 207 0");
}

// The stencil's rows as bits, "|" between rows.
std::string stencil_bits(const ConvertedSamples& samples, std::size_t width) {
  std::string bits;
  const std::string rows = testing::inflate(*samples.stencil);
  // Rows start on whole bytes: 9 pixels take (9 + 7) / 8 = 2 bytes. Within a byte the leftmost
  // pixel is the highest bit.
  const std::size_t row_bytes = (width + 7) / 8;
  for (std::size_t r = 0; r < rows.size(); r += row_bytes) {
    if (r > 0) bits += '|';
    for (std::size_t x = 0; x < width; ++x) bits += (rows[r + x / 8] >> (7 - x % 8)) & 1 ? '1' : '0';
  }
  return bits;
}

// A 1 in the stencil marks a pixel that the colour key hides.
TEST(ImageSamples, AColourKeyBecomesTheStencilOfTheStoredSamples) {
  InvertingMapper mapper;
  const auto key = [](std::vector<std::int64_t> values) {
    std::vector<ContentValue> items;
    for (std::int64_t v : values) items.push_back(integer(v));
    return ImageEntries{{"Mask", array(std::move(items))}};
  };
  struct Case {
    ImageEntries entries;
    std::string data;
    PdfColorSpace space;
    std::string stencil;
  };
  // In the first case 0A = 10 and 14 = 20 lie on the bounds of 10..20, which count as inside,
  // while 15 = 21 is outside, hence 101. In the third, nine 4-bit samples fill 36 bits of a 5-byte
  // row, so the last F of the first row is padding and must not show up as a pixel.
  const Case cases[] = {
      // Every component must lie in its range; the ranges are read before /Decode.
      {image(3, 1, 8, key({10, 20, 0, 0, 5, 5})), "\x0A\x00\x05\x15\x00\x05\x14\x00\x05"s, kRgb, "101"},
      {image(3, 1, 8, {{"Decode", array({integer(1), integer(0)})}, key({0, 0})[0]}), "\x00\x01\x00"s, kGray, "101"},
      // 4-bit samples against their own scale, rows padded to bytes.
      {image(9, 2, 4, key({15, 15})), "\xF0\x00\x00\x00\x0F\x00\x00\x00\x00\xF0"s, kGray, "100000000|000000001"},
      // 16-bit samples in full.
      {image(2, 1, 16, key({256, 300})), "\x01\x00\x00\xFF"s, kGray, "10"},
  };
  for (const auto& [entries, data, space, stencil] : cases) {
    auto out = convert_image_samples(entries, data, space, mapper);
    ASSERT_TRUE(out && *out) << stencil;
    ASSERT_TRUE((*out)->stencil);
    const auto width = static_cast<std::size_t>(std::get<std::int64_t>(entries[0].second.value));
    EXPECT_EQ(stencil_bits(**out, width), stencil);
  }
  auto plain = convert_image_samples(image(1, 1, 8), "\x01", kGray, mapper);
  EXPECT_FALSE((*plain)->stencil);
}

TEST(ImageSamples, BandsStayNearAQuarterMegapixel) {
  InvertingMapper mapper;
  const std::string data(1000 * 2500, '\x10');
  // The mapper is called once for each band. Here a band is 250 rows of 1000 pixels, 250000
  // pixels, and 2500 / 250 = 10.
  auto out = convert_image_samples(image(1000, 2500, 8), data, kGray, mapper);
  ASSERT_TRUE(out && *out);
  EXPECT_EQ(mapper.bands, 10);  // 250 rows a band
}

// What a spooled run of bytes holds.
std::string spooled_bytes(const pdf::SpooledBytes& bytes) {
  std::string out;
  // The spool may hand over the run in more than one piece, so they are joined. The empty result
  // tells it that the piece was accepted.
  auto copied = bytes.spool->copy(bytes.offset, bytes.size, [&](std::string_view piece) {
    out += piece;
    return std::expected<void, pdf::PdfError>();
  });
  EXPECT_TRUE(copied);
  return out;
}

TEST(ImageSamples, LargeConvertedSamplesGoToTheSpoolAsTheyAreMade) {
  auto spool = pdf::Spool::create(std::filesystem::temp_directory_path());
  ASSERT_TRUE(spool) << spool.error().text();
  (*spool)->append("before");
  // Noise compresses badly: a 1200 × 1200 gray image makes several bands of compressed
  // CMYK, well past kSpoolFrom; a 40 × 40 one stays below it.
  std::string noise(1200 * 1200, '\0');
  // The fixed seed makes the same noise in every run. The state wraps at 32 bits and its top eight
  // bits are the sample.
  std::uint32_t state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  for (const std::uint32_t side : {1200u, 40u}) {
    const std::string_view data = std::string_view(noise).substr(0, std::size_t{side} * side);
    InvertingMapper mapper;
    // The same samples are converted without and with a spool; the copy held in memory is the
    // reference for the spooled one.
    auto held = convert_image_samples(image(side, side, 8), data, kGray, mapper);
    auto spooled = convert_image_samples(image(side, side, 8), data, kGray, mapper, *spool);
    ASSERT_TRUE(held && *held && spooled && *spooled) << side;
    EXPECT_FALSE((*held)->spooled);
    if (side == 40) {
      EXPECT_FALSE((*spooled)->spooled);
      EXPECT_EQ((*spooled)->data, (*held)->data);
      continue;
    }
    ASSERT_TRUE((*spooled)->spooled);
    EXPECT_TRUE((*spooled)->data.empty());
    // The run starts after the six bytes of "before" and reaches the end of the spool, so nothing
    // else was written between or behind. This holds because the large image is converted before
    // the small one, which writes nothing there.
    EXPECT_EQ((*spooled)->spooled->offset, 6u);
    EXPECT_EQ((*spooled)->spooled->size, (*spool)->size() - 6);
    // Both sides are inflated with their PNG row filtering still in place, which is enough to show
    // that they hold the same rows.
    EXPECT_EQ(testing::inflate(spooled_bytes(*(*spooled)->spooled)), testing::inflate((*held)->data));
  }
}

TEST(ImageSamples, KeptSpaceKeepsTheImageWithoutLookingAtItsFilters) {
  InvertingMapper mapper;
  const PdfColorSpace cmyk{PdfColorSpace::DeviceCMYK{}};
  // With a grey space the same filter is refused as unsupported. Here neither the filter nor the
  // empty data matters, because the space is kept.
  EXPECT_EQ(convert(image(1, 1, 8, {{"Filter", name("JPXDecode")}}), "", cmyk, mapper), "kept");
}

TEST(ImageSamples, RefusesBadDictionaries) {
  InvertingMapper mapper;
  // The size limit is 20480 × 20480 = 419430400 pixels, so one more column is already too much.
  // The last case fails on the shared five bytes of data, one fewer than its 3 × 2 pixels need.
  const std::pair<ImageEntries, std::string> cases[] = {
      {image(1, 1, 8, {{"ColorSpace", name("CMYK")}}),
       "malformed: image /ColorSpace /CMYK has 4 components, the converter got a space with 1"},
      {image(1, 1, 8, {{"Filter", name("JPXDecode")}}), "unsupported: JPXDecode"},
      {image(1, 1, 8, {{"Filter", name("CCF")}}),
       "unsupported: CCITTFaxDecode (1-bit image that is not an image mask)"},
      {image(1, 1, 8, {{"Mask", array({integer(0)})}}),
       "malformed: colour-key /Mask has 1 entries, the image has 1 components"},
      {image(1, 1, 8, {{"Mask", array({integer(0), name("x")})}}),
       "malformed: colour-key /Mask entry is not an integer: Name(\"x\")"},
      {image(1, 1, 8, {{"Filter", name("Crypt")}}), "unsupported: filter Crypt"},
      {image(1, 1, 8, {{"Filter", integer(3)}}), "malformed: /Filter is neither a name nor an array: Int(3)"},
      {image(1, 1, 8, {{"DecodeParms", ContentValue{ContentValue::Dict{}}}}),
       "malformed: /DecodeParms is a dictionary but there are 0 filters"},
      {{{"Height", integer(1)}}, "malformed: image has no /Width"},
      {image(0, 1, 8), "malformed: /Width is 0"},
      {image(20481, 20480, 8), "malformed: 20481x20480 = 419450880 pixels exceeds the limit of 419430400"},
      {image(1, 1, 8, {{"Decode", array({integer(0)})}}),
       "malformed: /Decode has 1 entries, the space has 1 components"},
      {image(1, 1, 3), "malformed: /BitsPerComponent Int(3) is not 1, 2, 4, 8 or 16"},
      {{{"Width", integer(1)}, {"Height", integer(1)}}, "malformed: image has no /BitsPerComponent"},
      {image(1, 1, 16, {{"Filter", name("DCT")}}), "malformed: a DCTDecode image declares /BitsPerComponent Int(16)"},
      {image(3, 2, 8), "malformed: image data has 5 bytes, 3x2 pixels x 1 components at 8 bits need 6"},
  };
  for (const auto& [entries, message] : cases) {
    EXPECT_EQ(convert(entries, "12345", kGray, mapper), message);
  }
}

}  // namespace
}  // namespace folv::color
