/*
 * Runs the shading and mesh converters over small PDF texts and checks the rewritten dictionaries,
 * the resampled functions and the recoded vertex data. Shadings holds what one conversion needs:
 * the document, the caches, the inverting mapper and a list that catches created objects. A call
 * to convert or convert_mesh fills that list through the services, and samples then reads a
 * created function back as numbers. Since the list grows over the life of a Shadings, a second
 * conversion in the same test finds its function at index 1.
 */
#include "content/shading.hpp"

#include <gtest/gtest.h>

#include "content/mesh_shading.hpp"
#include "walk_fixture.hpp"

namespace folv::color {
namespace {

// The shading converters over a document, with the inverting mapper and a store of created
// objects.
struct Shadings {
  // The first object passed in gets number 2, which is why a test refers to its function as 2 0 R.
  explicit Shadings(const std::vector<std::string>& objects) : document(testing::document_of(objects)) {}

  // Three outcomes are possible: an error, an empty optional when the shading is kept as it is, or
  // the new dictionary.
  std::expected<std::optional<pdf::Dictionary>, ConvertError> convert(const std::string& text) {
    return convert_shading(document, testing::dict_of(text), mapper, services);
  }
  std::expected<std::optional<pdf::Stream>, ConvertError> convert_mesh(const std::string& dict,
                                                                       const std::string& data) {
    // The mesh stream lives in a document of its own, while references are still resolved in
    // `document`. The holder must stay alive during the call, because the stream is reached
    // through a pointer into it.
    const pdf::Document holder = testing::document_of({testing::stream_text(dict, data)});
    return convert_mesh_shading(document, *holder.find(pdf::ObjectId{2, 0})->as_stream(), mapper, services);
  }
  // The 16-bit samples of the created function `index`.
  std::vector<int> samples(std::size_t index = 0) const {
    // The index counts created objects in the order they were added, and at() throws if the
    // conversion created fewer.
    const std::string data = testing::inflate(created.at(index).as_stream()->bytes());
    std::vector<int> out;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      // Samples are stored high byte first, so the bytes 0x80 0x00 give 128 * 256 + 0 = 32768.
      // Without the casts a char of 0x80 could be negative and spoil the sum.
      out.push_back(static_cast<std::uint8_t>(data[i]) * 256 + static_cast<std::uint8_t>(data[i + 1]));
    }
    return out;
  }

  pdf::Document document;
  ConversionCaches caches;
  FunctionCache functions;
  testing::InvertingMapper mapper;
  std::vector<pdf::Object> created;
  // Both callbacks capture `this`, so a Shadings has to stay where it was built: in a copy they
  // would still fill the original's list. The members they use are declared above, so they exist
  // before the services do.
  ShadingServices services{
      .resolve_space =
          [this](const pdf::Object& space) { return parse_color_space(caches, functions, document, space); },
      .add_object = [this](pdf::Object object) -> std::expected<pdf::ObjectId, ConvertError> {
        created.push_back(std::move(object));
        // The object is pushed first, so size - 1 is its index: the first one gets 1 << 30, the
        // second (1 << 30) + 1. Starting that high keeps created numbers apart from the small ones
        // of the test documents.
        return pdf::ObjectId{(1u << 30) + static_cast<std::uint32_t>(created.size()) - 1, 0};
      },
      .functions = functions,
  };
};

// Gray ramps: the function gives t, the inverting mapper answers 0 0 0 1-t.
const std::string kRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

TEST(Shading, AnAxialShadingIsResampledIntoANewFunction) {
  Shadings s({});
  auto shading = s.convert(
                      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true true] "
                      "/Function " +
                      kRamp + " /Background [0.25] >>")
                     .value();
  ASSERT_TRUE(shading);
  EXPECT_EQ(shading->get("ColorSpace")->as_name(), "DeviceCMYK");
  EXPECT_EQ(*shading->get("Function"), pdf::Object(pdf::ObjectId{1u << 30, 0}));
  // The background goes through the mapper like a function value: gray 0.25 becomes black 1 - 0.25
  // = 0.75.
  EXPECT_EQ(pdf::to_pdf_syntax(*shading->get("Background")), "[0 0 0 0.75]");
  EXPECT_EQ(pdf::to_pdf_syntax(*shading->get("Extend")), "[true true]");
  const pdf::Stream& function = *s.created.at(0).as_stream();
  EXPECT_EQ(pdf::to_pdf_syntax(*function.dict.get("Size")), "[1024]");
  EXPECT_EQ(pdf::to_pdf_syntax(*function.dict.get("Domain")), "[0 1]");
  EXPECT_EQ(pdf::to_pdf_syntax(*function.dict.get("Range")), "[0 1 0 1 0 1 0 1]");
  EXPECT_EQ(function.dict.get("BitsPerSample")->as_integer(), 16);
  EXPECT_TRUE(function.compressed);
  const std::vector<int> samples = s.samples();
  ASSERT_EQ(samples.size(), 1024u * 4);  // 8192 bytes before compression
  // t = k / 1023: black from 1 down to 0.
  EXPECT_EQ(samples[3], 65535);
  // Each sample has four components with black last, so sample k has its black at 4 * k + 3; k =
  // 1023 is the end of the ramp.
  EXPECT_EQ(samples[4 * 1023 + 3], 0);
  // 341 / 1023 is one third, so black is two thirds of 65535, which is 43690.
  EXPECT_EQ(samples[4 * 341 + 3], static_cast<int>(std::round((1 - 341.0 / 1023) * 65535)));
}

TEST(Shading, GridsDomainsAndComponentArrays) {
  Shadings s({});
  // A reversed domain samples from its first number; the function's narrower domain repeats
  // its edge colours.
  ASSERT_TRUE(s.convert("<< /ShadingType 3 /ColorSpace /DeviceGray /Domain [1 0] /Function "
                        "<< /FunctionType 2 /Domain [0.5 1] /C0 [0] /C1 [1] /N 1 >> >>")
                  .value());
  // Sample 0 belongs to t = 1 and sample 1023 to t = 0, because the grid runs from the first
  // domain number to the second.
  std::vector<int> samples = s.samples(0);
  EXPECT_EQ(samples[3], 0);  // t = 1
  // t = 0 and t = 0.3 are clipped to 0.5, where the ramp gives 0.5.
  EXPECT_EQ(samples[4 * 1023 + 3], 32768);
  // Sample 716 lies at t = 1 - 716 / 1023, about 0.3. Black 0.5 scales to 32767.5, which is
  // rounded up to 32768.
  EXPECT_EQ(samples[4 * 716 + 3], 32768);
  // An array of one-output functions, one per RGB component.
  ASSERT_TRUE(
      s.convert("<< /ShadingType 2 /ColorSpace /DeviceRGB /Function [" + kRamp + " " + kRamp + " " + kRamp + "] >>")
          .value());
  // This is the second conversion on the same Shadings, so its function is at index 1.
  EXPECT_EQ(s.samples(1).size(), 1024u * 4);
}

TEST(Shading, AFunctionBasedShadingSamplesA64By64Grid) {
  // The inputs are x and y with y on top of the stack, so dropping the top leaves x as the gray
  // value.
  const std::string program = "{ pop }";
  Shadings s({testing::stream_text("/FunctionType 4 /Domain [0 1 0 2] /Range [0 1]", program)});
  ASSERT_TRUE(s.convert("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 2] /Function 2 0 R >>").value());
  const pdf::Stream& function = *s.created.at(0).as_stream();
  EXPECT_EQ(pdf::to_pdf_syntax(*function.dict.get("Size")), "[64 64]");
  EXPECT_EQ(pdf::to_pdf_syntax(*function.dict.get("Domain")), "[0 1 0 2]");
  const std::vector<int> samples = s.samples();
  ASSERT_EQ(samples.size(), 64u * 64 * 4);
  // The function gives x: along a row black falls, and every row is the same.
  EXPECT_EQ(samples[3], 65535);
  // The first input varies fastest: samples 0 to 63 are the first row, and sample 64 starts the
  // next row with x back at 0. Row r and column c are therefore at 4 * (64 * r + c), plus 3 for
  // black.
  EXPECT_EQ(samples[4 * 63 + 3], 0);
  EXPECT_EQ(samples[4 * 64 + 3], 65535);
  EXPECT_EQ(samples[4 * (64 * 63 + 63) + 3], 0);
}

TEST(Shading, KeptShadingsAreNotRead) {
  Shadings s({});
  // The mapper keeps DeviceCMYK, so neither the missing function nor the domain matters.
  EXPECT_EQ(s.convert("<< /ShadingType 2 /ColorSpace /DeviceCMYK /Domain [0 1 2] >>").value(), std::nullopt);
  // Adding a kind to `kept` makes the mapper leave that space alone, so the same early exit is
  // seen for a space that is not a device space.
  s.mapper.kept.insert(PdfColorSpace::Kind::Lab);
  EXPECT_EQ(s.convert("<< /ShadingType 2 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] >>] >>").value(),
            std::nullopt);
  // Keeping a shading must leave the store untouched, or the output would gain functions that
  // nothing refers to.
  EXPECT_TRUE(s.created.empty());
}

TEST(Shading, RefusalsNameWhatIsWrong) {
  // Each row is a shading dictionary and the error it must give. An empty message means that the
  // conversion succeeds: the DeviceCMYK row is kept, so its three-value /Background is not
  // compared with the four components of the space.
  const std::pair<std::string, std::string> cases[] = {
      {"<< /ShadingType 2 /Function " + kRamp + " >>", "malformed: shading without /ColorSpace"},
      {"<< /ShadingType 2 /ColorSpace [/Indexed /DeviceRGB 0 <000000>] >>",
       "malformed: an Indexed colour space is not allowed with a shading function"},
      {"<< /ShadingType 2 /ColorSpace /Pattern >>", "malformed: a shading cannot use a Pattern colour space"},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray >>", "malformed: shading without /Function"},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Domain [0 1 2] /Function " + kRamp + " >>",
       "malformed: /Domain has 3 values, expected 2"},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Domain [0 /One] /Function " + kRamp + " >>",
       "malformed: expected a number, found Name"},
      {"<< /ShadingType 1 /ColorSpace /DeviceGray /Function " + kRamp + " >>",
       "malformed: function takes 1 inputs, the shading provides 2"},
      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Function " + kRamp + " >>",
       "malformed: function yields 1 components, the colour space has 3"},
      {"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Background [1 0 0] /Function " + kRamp + " >>", ""},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Background [1 0 0] /Function " + kRamp + " >>",
       "malformed: /Background has 3 values, the colour space has 1"},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Function << /FunctionType 7 >> >>",
       "unsupported: function: FunctionType 7"},
  };
  for (const auto& [text, message] : cases) {
    // A new Shadings for each row keeps the caches and created objects of one case out of the
    // next.
    Shadings s({});
    auto converted = s.convert(text);
    if (message.empty()) {
      EXPECT_TRUE(converted) << text;
      continue;
    }
    ASSERT_FALSE(converted) << text;
    EXPECT_EQ(converted.error().message(), message) << text;
  }
}

TEST(Shading, MapperAnswersAreChecked) {
  const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceGray /Function " + kRamp + " >>";
  // A fixed answer stands in for the inversion. An overshoot of 0.0000005 is accepted and stored
  // as full scale, while one of 0.00001 is refused, so float rounding passes but a real range
  // error does not.
  const std::pair<std::vector<float>, std::string> cases[] = {
      {{0.5f, 0, 0, 1.0000005f}, ""},
      {{0.5f, 0, 0, 1.00001f}, "colour mapper: mapper output 1.00001 is outside 0..1"},
      {{0.5f, 0, 0}, "colour mapper: mapper returned 3 components, expected 4"},
  };
  for (const auto& [answer, message] : cases) {
    Shadings s({});
    s.mapper.answer = answer;
    auto converted = s.convert(axial);
    if (message.empty()) {
      ASSERT_TRUE(converted);
      EXPECT_EQ(s.samples()[0], 32768);
      // 1.0000005 is limited to 1 before scaling; the result is 65535 and does not wrap around.
      EXPECT_EQ(s.samples()[3], 65535);
    } else {
      ASSERT_FALSE(converted);
      EXPECT_EQ(converted.error().message(), message);
    }
  }
}

// Type 4 records of a flag, x, y and RGB at 8 bits; the flag has 2 bits, so each record is
// 42 bits padded to 48.
std::string type4_vertex(int flag, int x, int y, int r, int g, int b) {
  // The fields are packed from the top: flag, x, y, then the three colours, each 8 bits wide below
  // the flag.
  std::uint64_t bits = (std::uint64_t(flag) << 40) | (std::uint64_t(x) << 32) | (std::uint64_t(y) << 24) |
                       (std::uint64_t(r) << 16) | (std::uint64_t(g) << 8) | std::uint64_t(b);
  // The 42 bits move up by 6, so the padding sits at the low end and the flag takes bits 46 and
  // 47.
  bits <<= 6;
  std::string out;
  // Only the low 48 bits are written, high byte first. A flag wider than 2 bits loses its upper
  // part: 5 is binary 101, and the bytes hold 01.
  for (int i = 5; i >= 0; --i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}

TEST(MeshShading, AMeshWithoutFunctionIsRecodedVertexByVertex) {
  Shadings s({});
  const std::string dict =
      "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 2 "
      "/Decode [0 100 0 50 0 1 0 1 0 1] /Background [1 1 1]";
  std::string data;
  // Ten vertices of 6 bytes each; they are alike except that the last one is given flag 5.
  for (int i = 0; i < 10; ++i) data += type4_vertex(i == 9 ? 5 : 0, 255, 128, 255, 51, 0);
  ASSERT_EQ(data.size(), 60u);
  auto converted = s.convert_mesh(dict, data).value();
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->dict.get("ColorSpace")->as_name(), "DeviceCMYK");
  EXPECT_EQ(converted->dict.get("BitsPerCoordinate")->as_integer(), 32);
  EXPECT_EQ(converted->dict.get("BitsPerComponent")->as_integer(), 16);
  EXPECT_EQ(converted->dict.get("BitsPerFlag")->as_integer(), 8);
  // The coordinate ranges are carried over and only the colour pairs are replaced: three for RGB
  // become four for CMYK.
  EXPECT_EQ(pdf::to_pdf_syntax(*converted->dict.get("Decode")), "[0 100 0 50 0 1 0 1 0 1 0 1]");
  EXPECT_EQ(pdf::to_pdf_syntax(*converted->dict.get("Background")), "[0 0 0 0]");
  EXPECT_TRUE(converted->compressed);
  const std::string out = testing::inflate(converted->bytes());
  // A written record has a 1-byte flag, two 4-byte coordinates and four 2-byte components, 17
  // bytes in all.
  ASSERT_EQ(out.size(), 10u * (1 + 8 + 8));
  // Reads a number of `bytes` bytes, high byte first, starting at offset `at` of the written data.
  const auto u = [&](std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v * 256 + static_cast<std::uint8_t>(out[at + i]);
    return v;
  };
  EXPECT_EQ(u(0, 1), 0u);
  // Coordinates are rescaled to the full 32-bit range by (2^32 - 1) / 255 = 16843009, so 128
  // becomes 128 * 16843009 = 2155905152.
  EXPECT_EQ(u(1, 4), 4294967295u);  // 255 of 8 bits
  EXPECT_EQ(u(5, 4), 2155905152u);  // 128 of 8 bits
  // R 1, G 0.2, B 0 inverted: C 0, M 0.8, Y 1, K 0.
  EXPECT_EQ(u(9, 2), 0u);
  // Green 51 of 255 is 0.2, so magenta is 0.8 * 65535 = 52428.
  EXPECT_EQ(u(11, 2), 52428u);
  EXPECT_EQ(u(13, 2), 65535u);
  EXPECT_EQ(u(15, 2), 0u);
  EXPECT_EQ(u(17 * 9, 1), 1u);  // a flag read as 5 is written as 1

  // One byte after ten whole records starts an eleventh that cannot be completed, and the
  // conversion fails as a whole.
  auto truncated = s.convert_mesh(dict, data + "x");
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message(), "malformed: truncated mesh data");
}

TEST(MeshShading, PatchRecordsAndParametricMeshes) {
  Shadings s({});
  // Type 6 at 8 bits with one gray value: flag 1 carries 8 points and 2 colours.
  std::string patch(1 + 16 + 2, '\0');
  // Flag 1 shares an edge with the previous patch, so 4 of 12 points and 2 of 4 colours are left
  // out. At 8 bits that makes 1 + 8 * 2 + 2 = 19 bytes.
  patch[0] = 1;
  auto converted = s.convert_mesh(
                        "/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                        "/BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
                        patch)
                       .value();
  ASSERT_TRUE(converted);
  // Recoded, each point takes two 4-byte coordinates and each colour four 2-byte components: 1 +
  // 64 + 16 = 81 bytes.
  EXPECT_EQ(testing::inflate(converted->bytes()).size(), 1u + 8 * 8 + 2 * 8);
  // With a /Function only the function changes.
  auto parametric =
      s.convert_mesh(
           "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
           "/Decode [0 1 0 1 0.2 0.8] /Function " +
               kRamp,
           "raw")
          .value();
  ASSERT_TRUE(parametric);
  // The vertices hold function parameters and no colours, so the data passes through without being
  // decoded; three bytes that form no whole record are enough here.
  EXPECT_EQ(parametric->bytes(), "raw");
  EXPECT_EQ(pdf::to_pdf_syntax(*parametric->dict.get("Decode")), "[0 1 0 1 0.2 0.8]");
  EXPECT_EQ(parametric->dict.get("Function")->as_reference(), (pdf::ObjectId{1u << 30, 0}));
  // The parameter range of /Decode becomes the domain of the new function, so its samples cover
  // just the values that the vertices can hold.
  EXPECT_EQ(pdf::to_pdf_syntax(*s.created.at(0).as_stream()->dict.get("Domain")), "[0.2 0.8]");
  // CMYK under the mapper that keeps it: kept.
  EXPECT_EQ(s.convert_mesh("/ShadingType 4 /ColorSpace /DeviceCMYK", "").value(), std::nullopt);
}

TEST(MeshShading, RefusalsComeBeforeTheData) {
  // The trailing space matters, because further entries are appended directly to this text.
  const std::string gray = "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 ";
  // The first row has records of 8 + 8 + 4 = 20 bits, which do not end on a byte. For /Decode, two
  // coordinate pairs and one gray pair make the expected 6 values.
  const std::pair<std::string, std::string> cases[] = {
      {"/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 4 /VerticesPerRow 2 "
       "/Decode [0 1 0 1 0 1]",
       "unsupported: mesh shading record not byte aligned"},
      {"/ShadingType 4 " + gray + "/BitsPerFlag 8 /Decode [0 1 0 1 0]", "malformed: /Decode has 5 values, expected 6"},
      {"/ShadingType 4 " + gray + "/BitsPerFlag 8", "malformed: mesh shading without /Decode"},
      {"/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 3",
       "malformed: /BitsPerCoordinate 3 is not one of [1, 2, 4, 8, 12, 16, 24, 32]"},
      {"/ShadingType 4 " + gray + "/BitsPerFlag 1", "malformed: /BitsPerFlag 1 is not one of [2, 4, 8]"},
      {"/ShadingType 5 " + gray + "/VerticesPerRow 1", "malformed: /VerticesPerRow must be at least 2"},
      {"/ShadingType 5 " + gray + "/VerticesPerRow 2.5", "malformed: /VerticesPerRow is not an integer"},
      {"/ShadingType 5 " + gray, "malformed: mesh shading without /VerticesPerRow"},
      {"/ShadingType 4 /ColorSpace [/Indexed /DeviceRGB 0 <000000>]",
       "unsupported: Indexed colour space in a mesh shading"},
  };
  for (const auto& [dict, message] : cases) {
    Shadings s({});
    // The data is empty, so each error has to come from the dictionary alone.
    auto converted = s.convert_mesh(dict, "");
    ASSERT_FALSE(converted) << dict;
    EXPECT_EQ(converted.error().message(), message) << dict;
  }
}

}  // namespace
}  // namespace folv::color
