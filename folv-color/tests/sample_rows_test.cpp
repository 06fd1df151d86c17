#include "images/sample_rows.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "folv/pdf/flate.hpp"
#include "image_fakes.hpp"
#include "images/image_samples.hpp"

namespace folv::color {
namespace {

using testing::make_jpeg;

std::vector<pdf::FilterStep> filters(std::initializer_list<std::string> names, pdf::DecodeParams last = {}) {
  std::vector<pdf::FilterStep> steps;
  for (const auto& name : names) steps.push_back({{}, name});
  if (!steps.empty()) steps.back().params = last;
  return steps;
}

ImageGeometry geometry(std::size_t w, std::size_t h, std::size_t n) { return {w, h, n, 8, w * n}; }

// Every row, read three at a time, or the error's message.
std::string rows_or_error(std::string_view data, const std::vector<pdf::FilterStep>& steps, const ImageGeometry& g,
                          std::uint64_t allowance = 1 << 20) {
  auto image = decode_image_data(data, steps, g, allowance);
  if (!image) return image.error().message();
  std::string rows;
  for (;;) {
    auto next = image->next_rows(3);
    if (!next) return next.error().message();
    if (next->empty()) return rows;
    rows += *next;
  }
}

std::string decode(std::string_view data, const std::vector<pdf::FilterStep>& steps, const ImageGeometry& g,
                   std::uint64_t allowance = 1 << 20) {
  const std::string rows = rows_or_error(data, steps, g, allowance);
  return rows.starts_with("malformed: ") || rows.starts_with("unsupported: ") ? rows
                                                                              : "bytes " + std::to_string(rows.size());
}

TEST(SampleRows, DecodesGrayAndRgbJpegsAfterOtherFilters) {
  const std::string gray = make_jpeg(8, 4, 1);
  std::string samples = rows_or_error(gray, filters({"DCTDecode"}), geometry(8, 4, 1));
  ASSERT_EQ(samples.size(), 32U);
  EXPECT_NEAR(static_cast<std::uint8_t>(samples[13]), 200, 2);

  const std::string rgb = make_jpeg(16, 8, 3);
  samples = rows_or_error(pdf::flate_encode(rgb).value(), filters({"FlateDecode", "DCTDecode"}), geometry(16, 8, 3),
                          16 * 8 * 3 + 9);
  ASSERT_EQ(samples.size(), 16U * 8 * 3);
  EXPECT_NEAR(static_cast<std::uint8_t>(samples[0]), 200, 4);
  EXPECT_NEAR(static_cast<std::uint8_t>(samples[1]), 0, 4);

  pdf::DecodeParams transform_on;
  transform_on.color_transform = 1;
  EXPECT_EQ(decode(rgb, filters({"DCTDecode"}, transform_on), geometry(16, 8, 3)), "bytes 384");
}

// Surplus data is left unread, Flate data cut at the allowance; data short of the rows is refused.
TEST(SampleRows, OtherDataGivesItsRowsAndNoMore) {
  EXPECT_EQ(rows_or_error("abcdef", {}, geometry(1, 4, 1), 2), "abcd");
  EXPECT_EQ(decode(pdf::flate_encode(std::string(100, 'a')).value(), filters({"FlateDecode"}), geometry(1, 1, 1), 10),
            "bytes 1");
  EXPECT_EQ(decode("abc", {}, geometry(2, 2, 1)),
            "malformed: image data has 3 bytes, 2x2 pixels x 1 components at 8 bits need 4");
}

TEST(SampleRows, RefusesJpegsThatDoNotFitTheImage) {
  pdf::DecodeParams no_transform;
  no_transform.color_transform = 0;
  const std::string gray = make_jpeg(100, 50, 1);
  const std::tuple<std::string, std::vector<pdf::FilterStep>, ImageGeometry, std::string> cases[] = {
      {gray, filters({"DCTDecode", "FlateDecode"}), geometry(100, 50, 1),
       "unsupported: DCTDecode followed by another filter"},
      {make_jpeg(8, 8, 4), filters({"DCTDecode"}), geometry(8, 8, 4), "unsupported: CMYK / YCCK JPEG (4 components)"},
      {gray, filters({"DCTDecode"}), geometry(100, 50, 3), "malformed: JPEG has 1 components, the colour space has 3"},
      {gray, filters({"DCTDecode"}), geometry(50, 100, 1),
       "malformed: JPEG is 100x50, the image dictionary says 50x100"},
      {gray, filters({"DCTDecode"}, no_transform), geometry(100, 50, 1),
       "unsupported: DCTDecode with /ColorTransform 0"},
      // The frame header as the decoder reads it: its own messages.
      {"GIF89a", filters({"DCTDecode"}), geometry(1, 1, 1), "malformed: DCTDecode: Not a JPEG file: starts with 0x47 0x49"},
      {std::string("\xFF\xD8\xFF\xE0\x00", 5), filters({"DCTDecode"}), geometry(1, 1, 1),
       "malformed: DCTDecode: JPEG datastream contains no image"},
      {std::string("\xFF\xD8\xFF\xC0\x00\x11\x08", 7), filters({"DCTDecode"}), geometry(1, 1, 1),
       "malformed: DCTDecode: Bogus marker length"},
  };
  for (const auto& [data, steps, g, message] : cases) EXPECT_EQ(decode(data, steps, g), message);

  // Cut inside its tables: the decoder's own failure.
  EXPECT_TRUE(
      decode(gray.substr(0, 200), filters({"DCTDecode"}), geometry(100, 50, 1)).starts_with("malformed: DCTDecode: "));
}

// Junk bytes before a marker, which the decoder skips with a warning, as every JPEG reader
// does: the image decodes as it is shown when added.
TEST(SampleRows, JpegWithJunkBeforeAMarkerDecodes) {
  std::string jpeg = make_jpeg(16, 8, 3);
  const std::size_t second_marker = 4 + ((std::size_t{static_cast<std::uint8_t>(jpeg[4])} << 8) |
                                         static_cast<std::uint8_t>(jpeg[5]));
  ASSERT_EQ(static_cast<std::uint8_t>(jpeg[second_marker]), 0xFF);
  jpeg.insert(second_marker, "\x00\x11\x22", 3);
  EXPECT_EQ(decode(jpeg, filters({"DCTDecode"}), geometry(16, 8, 3)), "bytes 384");
}

TEST(SampleRows, JpegImagesConvertAndKeptSpacesKeepThem) {
  testing::InvertingMapper mapper;
  const ImageEntries rgb_image = {{"Width", ContentValue{std::int64_t{8}}},
                                  {"Height", ContentValue{std::int64_t{8}}},
                                  {"Filter", ContentValue{ContentValue::Name{"DCTDecode"}}}};
  auto converted = convert_image_samples(rgb_image, make_jpeg(8, 8, 3), {PdfColorSpace::DeviceRGB{}}, mapper);
  ASSERT_TRUE(converted && *converted);
  const pdf::Object parms((*converted)->decode_parms);
  EXPECT_EQ(testing::inflate_rows((*converted)->data, &parms).size(), 8U * 8 * 4);
  // A CMYK JPEG under a CMYK output is kept as it is, never decoded.
  auto kept = convert_image_samples(rgb_image, make_jpeg(8, 8, 4), {PdfColorSpace::DeviceCMYK{}}, mapper);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
}

}  // namespace
}  // namespace folv::color
