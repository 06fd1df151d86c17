#include "folv/color/image_xobject.hpp"

#include <gtest/gtest.h>

#include "image_fakes.hpp"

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
  for (const auto& [key, value] : extra) dict.set(key, value);
  return pdf::Stream::make(std::move(dict), std::move(data));
}

PdfColorSpace indexed(std::uint32_t hival, std::string lookup, PdfColorSpace base = {PdfColorSpace::DeviceRGB{}}) {
  return {PdfColorSpace::Indexed{Box<PdfColorSpace>(std::move(base)), hival, std::move(lookup)}};
}

TEST(ImageXObject, ConvertedSamplesBecomeAnEightBitFlateImage) {
  InvertingMapper mapper;
  const pdf::Stream source =
      gray_image(std::string("\x00\xFF", 2), {{"Decode", pdf::Array{Object::integer(0), Object::integer(1)}},
                                              {"Interpolate", Object::boolean(true)}});
  auto out = convert_image_xobject(source, {PdfColorSpace::DeviceGray{}}, mapper);
  ASSERT_TRUE(out && *out) << (out ? "kept" : out.error().message());
  const pdf::Dictionary& dict = (*out)->dict;
  EXPECT_EQ(dict.get("ColorSpace")->as_name(), "DeviceCMYK");
  EXPECT_EQ(dict.get("Filter")->as_name(), "FlateDecode");
  EXPECT_EQ(dict.get("Width")->as_integer(), 2);
  EXPECT_EQ(dict.get("Interpolate")->as_boolean(), true);
  EXPECT_FALSE(dict.contains("Decode"));
  EXPECT_EQ(dict.get("Length")->as_integer(), static_cast<std::int64_t>((*out)->bytes().size()));
  EXPECT_TRUE((*out)->compressed);
  EXPECT_EQ(testing::inflate((*out)->bytes()), std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8));
}

TEST(ImageXObject, IndexedImagesConvertOnlyTheirPalette) {
  InvertingMapper mapper;
  const pdf::Stream source = gray_image("\x01\x00", {{"ColorSpace", Object::name("CS0")}});
  auto out = convert_image_xobject(source, indexed(1, std::string("\xFF\x00\x00\x00\x00\x00zz", 8)), mapper);
  ASSERT_TRUE(out && *out) << (out ? "kept" : out.error().message());
  EXPECT_EQ((*out)->bytes(), source.bytes());
  const pdf::Array expected{Object::name("Indexed"), Object::name("DeviceCMYK"), Object::integer(1),
                            Object::string(std::string("\x00\xFF\xFF\x00\xFF\xFF\xFF\x00", 8))};
  EXPECT_EQ(*(*out)->dict.get("ColorSpace")->as_array(), expected);
}

TEST(ImageXObject, KeptAndRefused) {
  InvertingMapper mapper;
  const PdfColorSpace gray{PdfColorSpace::DeviceGray{}};
  const std::tuple<pdf::Stream, PdfColorSpace, std::string> cases[] = {
      {gray_image("", {{"ImageMask", Object::boolean(true)}}), gray, "kept"},
      {gray_image("ab"), indexed(0, "abcd", {PdfColorSpace::DeviceCMYK{}}), "kept"},
      {gray_image("ab", {{"Mask", pdf::Array{Object::integer(0), Object::integer(1)}}}), gray,
       "unsupported: colour-key mask"},
      {gray_image("ab"), indexed(256, std::string(771, 'a')), "malformed: Indexed hival 256 is above 255"},
      {gray_image("ab"), indexed(1, "abcde"),
       "malformed: Indexed lookup has 5 bytes, hival 1 with 3 components needs 6"},
      {gray_image("ab"), {PdfColorSpace::Pattern{}}, "malformed: a Pattern colour space cannot describe image samples"},
  };
  for (const auto& [image, space, message] : cases) {
    auto out = convert_image_xobject(image, space, mapper);
    EXPECT_EQ(!out ? out.error().message() : *out ? "converted" : "kept", message);
  }
  EXPECT_EQ(check_smask_matte(gray_image("", {{"Matte", Object(pdf::Null{})}})).error().message(),
            "unsupported: SMask with Matte");
  EXPECT_TRUE(check_smask_matte(gray_image("")));
}

TEST(ImageXObject, ObjectsAsValues) {
  const Object dict(pdf::Dictionary{{"A", Object(pdf::Array{Object::real(0.5F), Object(pdf::ObjectId{3, 0})})},
                                    {"B", Object::string("hi")}});
  EXPECT_EQ(content_value_debug(to_content_value(dict)),
            "Dict({\"A\": Array([Real(0.5), Ref]), \"B\": Str([104, 105])})");
}

}  // namespace
}  // namespace folv::color
