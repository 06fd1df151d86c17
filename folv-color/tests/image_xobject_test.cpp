/*
 * Converts whole image XObjects and checks both the new dictionary and the data. Images take one
 * of two ways: their samples are converted and compressed anew, or only a palette is replaced and
 * the data stays byte for byte. Which way was taken is recorded in the result, and converting the
 * /Matte of a soft mask depends on it. Most tests use the inverting mapper; one runs real ICC
 * profiles and compares the samples with a direct Little CMS transform. Colour keys, kept images
 * and refusals are covered as well.
 */
#include "images/image_xobject.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "converter/conversion_caches.hpp"
#include "fixtures.hpp"
#include "image_fakes.hpp"
#include "test_profiles.hpp"

namespace folv::color {
namespace {

using pdf::Object;
using testing::InvertingMapper;

pdf::Stream gray_image(std::string data, pdf::Dictionary extra = {}) {
  pdf::Dictionary dict{{"Type", Object::name("XObject")},
                       {"Width", Object::integer(2)},
                       {"Height", Object::integer(1)},
                       {"BitsPerComponent", Object::integer(8)},
                       {"ColorSpace", Object::name("DeviceGray")}};
  // The keys of `extra` replace the defaults, so a test can turn this 2 × 1 grey image into an
  // indexed or a 1-bit one.
  for (const auto& [key, value] : extra) dict.set(key, value);
  return pdf::Stream::make(std::move(dict), std::move(data));
}

// `hival` is the highest index, not the number of entries: hival 1 over RGB needs 2 × 3 = 6 bytes
// of lookup.
PdfColorSpace indexed(std::uint32_t hival, std::string lookup, PdfColorSpace base = {PdfColorSpace::DeviceRGB{}}) {
  return {PdfColorSpace::Indexed{Box<PdfColorSpace>(std::move(base)), hival, std::move(lookup)}};
}

Object numbers(std::initializer_list<int> values) {
  pdf::Array array;
  for (int v : values) array.push_back(Object::integer(v));
  return Object(std::move(array));
}

const PdfColorSpace kGrayImage{PdfColorSpace::DeviceGray{}};

TEST(ImageXObject, ConvertedSamplesBecomeAnEightBitFlateImage) {
  InvertingMapper mapper;
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end.
  const pdf::Stream source =
      gray_image(std::string("\x00\xFF", 2), {{"Decode", numbers({0, 1})}, {"Interpolate", Object::boolean(true)}});
  auto out = convert_image_xobject(source, kGrayImage, mapper);
  ASSERT_TRUE(out && *out) << (out ? "kept" : out.error().message());
  const pdf::Stream& image = (*out)->image;
  EXPECT_EQ((*out)->change, ConvertedImage::Change::Samples);
  EXPECT_EQ(image.dict.get("ColorSpace")->as_name(), "DeviceCMYK");
  EXPECT_EQ(image.dict.get("Filter")->as_name(), "FlateDecode");
  EXPECT_EQ(image.dict.get("Width")->as_integer(), 2);
  EXPECT_EQ(image.dict.get("Interpolate")->as_boolean(), true);
  // The effect of /Decode is already in the samples. Left in place, it would be applied a second
  // time, and its two numbers would not fit four components.
  EXPECT_FALSE(image.dict.contains("Decode"));
  EXPECT_EQ(image.dict.get("Length")->as_integer(), static_cast<std::int64_t>(image.bytes().size()));
  EXPECT_TRUE(image.compressed);
  EXPECT_FALSE((*out)->stencil);
  // Black, 00, becomes FF FF FF 00 and white, FF, becomes four zeros.
  EXPECT_EQ(testing::inflate_rows(image), std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8));
}

// The samples of a baseline JPEG as libjpeg decodes them, CMYK kept as stored.
std::string jpeg_samples(std::string_view jpeg, int& components) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // The size and the number of components of the output are settled only by jpeg_start_decompress,
  // so the buffer cannot be made earlier.
  components = info.output_components;
  std::string out(std::size_t{info.output_width} * info.output_height * components, '\0');
  while (info.output_scanline < info.output_height) {
    // Each read advances output_scanline, which both places the next row in the buffer and ends
    // the loop.
    JSAMPROW line =
        reinterpret_cast<JSAMPROW>(out.data()) + std::size_t{info.output_scanline} * info.output_width * components;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

// A photograph-like picture: colour waves with a grain, a paper-white field with coloured
// strokes and a one-pixel magenta line, the detail a lossy re-encoding softens.
std::string photograph(int width, int height) {
  std::string rgb;
  std::uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double pixel[3] = {128 + 100 * std::sin(6 * u), 128 + 90 * std::cos(5 * v + 2 * u), 128 + 80 * std::sin(4 * (u + v))};
      if (x >= width / 2) {
        // In the right half, strokes are three pixels wide and repeat every twelve; they cover six
        // rows of every eight.
        const bool stroke = (x / 3) % 4 == 0 && y % 8 < 6;
        pixel[0] = stroke ? 20 : 255;
        pixel[1] = stroke ? 60 : 255;
        pixel[2] = stroke ? 200 : 255;
      }
      // This comes after the two halves are painted, so the line runs across both.
      if (y == height / 2) pixel[0] = 230, pixel[1] = 0, pixel[2] = 140;
      for (double channel : pixel) {
        state = state * 1664525u + 1013904223u;
        // The top three bits give 0..7, so the grain is -4..3. The right half has none and keeps
        // its flat areas and hard edges.
        const int grain = x >= width / 2 ? 0 : static_cast<int>(state >> 29) - 4;
        // The clamp matters on the magenta line, where green is 0: a grain of -4 would otherwise
        // wrap to 252.
        rgb.push_back(static_cast<char>(std::clamp(static_cast<int>(channel) + grain, 0, 255)));
      }
    }
  }
  return rgb;
}

// A converted photograph holds the exact conversion of its decoded pixels, losslessly: no
// sample more than one level from Little CMS's own transform of them.
TEST(ImageXObject, AConvertedJpegHoldsTheExactConversionAsFlate) {
  pdf::testing::TempDir icc;
  // The profiles have to be in the folder under these names before the mapper is made, as the
  // settings below point to it.
  pdf::testing::write_bytes(icc.path() / "CoatedFOGRA39.icc", testing::cmyk_bytes());
  pdf::testing::write_bytes(icc.path() / "sRGB_IEC61966-2-1.icc", testing::srgb_bytes());
  IccColorMapper mapper = new_color_mapper(ColorSettings{core::OutputProfile::CoatedFogra39,
                                                         core::RenderingIntent::Relative, false, {}, true, icc.path()},
                                           std::make_shared<ConversionCaches>())
                              .value();
  constexpr int kWidth = 90, kHeight = 60;
  const std::string jpeg = testing::encode_jpeg(photograph(kWidth, kHeight), kWidth, kHeight, 3, 85);
  pdf::Stream source = pdf::Stream::make({{"Type", Object::name("XObject")},
                                          {"Width", Object::integer(kWidth)},
                                          {"Height", Object::integer(kHeight)},
                                          {"BitsPerComponent", Object::integer(8)},
                                          {"ColorSpace", Object::name("DeviceRGB")},
                                          {"Filter", Object::name("DCTDecode")}},
                                         jpeg, true);
  auto out = convert_image_xobject(source, {PdfColorSpace::DeviceRGB{}}, mapper);
  ASSERT_TRUE(out && *out) << (out ? "kept" : out.error().message());
  const pdf::Stream& image = (*out)->image;
  EXPECT_EQ(image.dict.get("ColorSpace")->as_name(), "DeviceCMYK");
  EXPECT_EQ(image.dict.get("Filter")->as_name(), "FlateDecode");
  EXPECT_EQ(image.dict.get("BitsPerComponent")->as_integer(), 8);
  const std::string samples = testing::inflate_rows(image);
  // This stops the test on a wrong size, because the comparison below reads `samples` and
  // `expected` with the same index. The right size is 90 × 60 × 4 = 21600 bytes.
  ASSERT_EQ(samples.size(), std::size_t{kWidth} * kHeight * 4);

  int components = 0;
  // The reference starts from the decoded JPEG, not from the picture it was made of. JPEG is
  // lossy, and its loss must not be counted as an error of the conversion.
  const std::string pixels = jpeg_samples(jpeg, components);
  ASSERT_EQ(components, 3);
  const std::string srgb = testing::srgb_bytes(), cmyk = testing::cmyk_bytes();
  cmsHPROFILE from = cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size()));
  cmsHPROFILE to = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
  // The intent is the one given to the mapper; with another, the two results could differ by more
  // than rounding.
  cmsHTRANSFORM exact =
      cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  ASSERT_NE(exact, nullptr);
  std::string expected(samples.size(), '\0');
  cmsDoTransform(exact, pixels.data(), expected.data(), kWidth * kHeight);
  int worst = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The bytes are made unsigned before subtracting. As signed characters, 7F and 80 would be 127
    // and -128, a distance of 255 instead of 1.
    worst = std::max(worst, std::abs(static_cast<std::uint8_t>(samples[i]) - static_cast<std::uint8_t>(expected[i])));
  }
  cmsDeleteTransform(exact);
  cmsCloseProfile(from);
  cmsCloseProfile(to);
  EXPECT_LE(worst, 1);
}

TEST(ImageXObject, IndexedImagesConvertOnlyTheirPaletteAndKeepTheirColourKey) {
  InvertingMapper mapper;
  const pdf::Stream source = gray_image("\x01\x00", {{"ColorSpace", Object::name("CS0")}, {"Mask", numbers({1, 1})}});
  // Two RGB entries need six bytes, so the trailing "zz" is surplus and must not reach the new
  // palette. Red FF 00 00 becomes 00 FF FF 00 and black becomes FF FF FF 00.
  auto out = convert_image_xobject(source, indexed(1, std::string("\xFF\x00\x00\x00\x00\x00zz", 8)), mapper);
  ASSERT_TRUE(out && *out) << (out ? "kept" : out.error().message());
  EXPECT_EQ((*out)->change, ConvertedImage::Change::Palette);
  EXPECT_EQ((*out)->image.bytes(), source.bytes());
  const pdf::Array expected{Object::name("Indexed"), Object::name("DeviceCMYK"), Object::integer(1),
                            Object::string(std::string("\x00\xFF\xFF\x00\xFF\xFF\xFF\x00", 8))};
  EXPECT_EQ(*(*out)->image.dict.get("ColorSpace")->as_array(), expected);
  // The key names palette indices, and the indices in the data have not changed, so it still hides
  // the same pixels and no stencil is needed.
  EXPECT_EQ(*(*out)->image.dict.get("Mask"), numbers({1, 1}));
  EXPECT_FALSE((*out)->stencil);
}

TEST(ImageXObject, AColourKeyOfConvertedSamplesBecomesAStencilMask) {
  InvertingMapper mapper;
  // The key covers 0..6, so 05 is hidden and 09 is not. The row is the bits 1 and 0, padded to the
  // byte 80.
  auto out = convert_image_xobject(gray_image("\x05\x09", {{"Mask", numbers({0, 6})}}), kGrayImage, mapper);
  ASSERT_TRUE(out && *out && (*out)->stencil);
  EXPECT_FALSE((*out)->image.dict.contains("Mask"));  // the caller points it at the stencil
  const pdf::Dictionary& mask = (*out)->stencil->dict;
  EXPECT_EQ(mask.get("ImageMask")->as_boolean(), true);
  EXPECT_EQ(mask.get("Width")->as_integer(), 2);
  EXPECT_EQ(mask.get("Height")->as_integer(), 1);
  EXPECT_EQ(mask.get("Filter")->as_name(), "FlateDecode");
  EXPECT_EQ(testing::inflate((*out)->stencil->bytes()), "\x80");  // the first pixel is hidden
}

// 1-bit images coded with CCITTFaxDecode or JBIG2Decode keep their data: their two colours
// become a palette, or they stay.
TEST(ImageXObject, CodedOneBitImagesGetAPaletteOfTheirTwoColours) {
  // These entries replace the 8-bit depth of the basic image and add the codec with its
  // parameters.
  const pdf::Dictionary coded{{"BitsPerComponent", Object::integer(1)},
                              {"Filter", Object::name("CCITTFaxDecode")},
                              {"DecodeParms", Object(pdf::Dictionary{{"K", Object::integer(-1)}})}};
  InvertingMapper mapper;
  // The data is no real fax code, so the conversion can succeed only if it never decodes it.
  auto out = convert_image_xobject(gray_image("G4 data", coded), kGrayImage, mapper);
  ASSERT_TRUE(out && *out) << (out ? "kept" : out.error().message());
  EXPECT_EQ((*out)->change, ConvertedImage::Change::Palette);
  const pdf::Stream& image = (*out)->image;
  EXPECT_EQ(image.bytes(), "G4 data");
  EXPECT_EQ(image.dict.get("Filter")->as_name(), "CCITTFaxDecode");
  EXPECT_TRUE(image.dict.contains("DecodeParms"));
  EXPECT_EQ(image.dict.get("BitsPerComponent")->as_integer(), 1);
  const auto palette = [](std::string bytes) {
    return pdf::Array{Object::name("Indexed"), Object::name("DeviceCMYK"), Object::integer(1),
                      Object::string(std::move(bytes), pdf::StringFormat::Hexadecimal)};
  };
  // The palette has the colours that map_samples gives for 00 and FF, with grey spread over CMY.
  // The mapper's map_color would turn black into 00 00 00 FF instead.
  EXPECT_EQ(*image.dict.get("ColorSpace")->as_array(), palette(std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8)));

  // /Decode goes into the palette; JBIG2 data and a filter before the codec are the same.
  pdf::Dictionary inverted = coded;
  // With [1 0] a sample of 0 means white, so the two palette entries change places and /Decode can
  // go.
  inverted.set("Decode", numbers({1, 0}));
  // The codec is found although it is the second filter, behind an ASCII85 layer.
  inverted.set("Filter", pdf::Array{Object::name("A85"), Object::name("JBIG2Decode")});
  out = convert_image_xobject(gray_image("x", inverted), kGrayImage, mapper);
  ASSERT_TRUE(out && *out);
  EXPECT_FALSE((*out)->image.dict.contains("Decode"));
  EXPECT_EQ(*(*out)->image.dict.get("ColorSpace")->as_array(),
            palette(std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8)));

  // Grey that becomes black ink alone is what a CMYK device paints for DeviceGray: kept.
  mapper.gray_as_black = true;
  EXPECT_EQ(convert_image_xobject(gray_image("x", inverted), kGrayImage, mapper).value(), std::nullopt);
}

TEST(ImageXObject, KeptAndRefused) {
  InvertingMapper mapper;
  // The lookup of the hival 256 case has 257 × 3 = 771 bytes, the right length for it, so only the
  // hival itself can be the reason for the refusal.
  const std::tuple<pdf::Stream, PdfColorSpace, std::string> cases[] = {
      {gray_image("", {{"ImageMask", Object::boolean(true)}}), kGrayImage, "kept"},
      {gray_image("ab"), indexed(0, "abcd", {PdfColorSpace::DeviceCMYK{}}), "kept"},
      {gray_image("ab"), indexed(256, std::string(771, 'a')), "malformed: Indexed hival 256 is above 255"},
      {gray_image("ab"), indexed(1, "abcde"),
       "malformed: Indexed lookup has 5 bytes, hival 1 with 3 components needs 6"},
      {gray_image("ab"), {PdfColorSpace::Pattern{}}, "malformed: a Pattern colour space cannot describe image samples"},
      // A coded image of more than one bit has no sound reading.
      {gray_image("ab", {{"Filter", Object::name("CCITTFaxDecode")}}), kGrayImage,
       "unsupported: CCITTFaxDecode (1-bit image that is not an image mask)"},
  };
  for (const auto& [image, space, message] : cases) {
    auto out = convert_image_xobject(image, space, mapper);
    // An error shows its message, a filled result "converted" and an empty one "kept", so one
    // string covers all three outcomes.
    EXPECT_EQ(!out ? out.error().message() : *out ? "converted" : "kept", message);
  }
}

TEST(ImageXObject, MatteIsConvertedAsTheImageColoursAre) {
  InvertingMapper mapper;
  const pdf::Document document;
  // /Matte has one number for each component of the image that the mask belongs to, here a single
  // grey. It goes through map_color, so 0.25 becomes black 0.75, and the mask's own samples stay
  // as they are.
  const pdf::Stream smask = gray_image("ab", {{"Matte", Object(pdf::Array{Object::real(0.25F)})}});
  const ConvertedImage samples{gray_image(""), ConvertedImage::Change::Samples, {}};
  auto out = convert_smask_matte(document, smask, kGrayImage, samples, mapper);
  ASSERT_TRUE(out && *out) << (out ? "kept" : out.error().message());
  const pdf::Array expected{Object::real(0), Object::real(0), Object::real(0), Object::real(0.75F)};
  EXPECT_EQ(*(*out)->dict.get("Matte")->as_array(), expected);
  EXPECT_EQ((*out)->bytes(), "ab");

  const ConvertedImage palette{gray_image(""), ConvertedImage::Change::Palette, {}};
  // The table holds pointers, so the cases share the two results above. The same mask over the
  // same grey image is converted when the samples were, but refused when only a palette was made.
  const std::tuple<pdf::Stream, PdfColorSpace, const ConvertedImage*, std::string> cases[] = {
      {gray_image("ab"), kGrayImage, &samples, "kept"},
      {smask, indexed(0, "abc"), &palette, "kept"},  // indices keep their colours
      {smask, kGrayImage, &palette, "unsupported: SMask with Matte over a 1-bit coded image"},
      {gray_image("ab", {{"Matte", numbers({0, 0})}}), kGrayImage, &samples,
       "malformed: /Matte is not an array of 1 numbers"},
      {gray_image("ab", {{"Matte", pdf::Array{Object::name("x")}}}), kGrayImage, &samples,
       "malformed: /Matte is not an array of 1 numbers"},
  };
  for (const auto& [mask, space, image, message] : cases) {
    auto matte = convert_smask_matte(document, mask, space, *image, mapper);
    EXPECT_EQ(!matte ? matte.error().message() : *matte ? "converted" : "kept", message);
  }
}

TEST(ImageXObject, ObjectsAsValues) {
  // The array holds a reference to another object, which is shown as a bare Ref without its
  // number. Strings are shown as byte values: "hi" is 104, 105.
  const Object dict(pdf::Dictionary{{"A", Object(pdf::Array{Object::real(0.5F), Object(pdf::ObjectId{3, 0})})},
                                    {"B", Object::string("hi")}});
  EXPECT_EQ(content_value_debug(to_content_value(dict)),
            "Dict({\"A\": Array([Real(0.5), Ref]), \"B\": Str([104, 105])})");
}

}  // namespace
}  // namespace folv::color
