/*
 * Runs whole content streams through rewrite_content_colors and compares the text that comes back.
 * The rewriter tracks the current colour spaces, asks a ColorMapper for each colour or inline
 * image, and copies what the mapper leaves alone. Table tests use a mapper with predictable
 * answers. The later tests take pages produced by Ghostscript and cairo, first with a mapper that
 * keeps everything, then with the real one, whose output is put back into the document and judged
 * by external PDF tools.
 */
#include "content/content_rewrite.hpp"

#include <gtest/gtest.h>

#include "cairo_sample.hpp"
#include "fixtures.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/serializer.hpp"
#include "image_fakes.hpp"
#include "pdf_file.hpp"
#include "test_profiles.hpp"

namespace folv::color {
namespace {

using testing::InvertingMapper;

// The mapper is taken by reference because some tests change its answer between calls. Errors come
// back as text so that they fit the same comparison.
std::string rewrite(std::string_view content, InvertingMapper& mapper, const NamedColorSpaces& named = {}) {
  auto out = rewrite_content_colors(content, named, mapper);
  return out ? *out : out.error().message();
}

// Cs1: an uncoloured pattern space over DeviceRGB.
NamedColorSpaces uncoloured_rgb_pattern() {
  // The base space makes the pattern uncoloured: scn then takes the base's three numbers before
  // the pattern name.
  NamedColorSpaces named;
  named.emplace("Cs1",
                PdfColorSpace{PdfColorSpace::Pattern{Box<PdfColorSpace>(PdfColorSpace{PdfColorSpace::DeviceRGB{}})}});
  return named;
}

TEST(ContentRewrite, RewritesColourOperatorsInPlace) {
  const NamedColorSpaces named = uncoloured_rgb_pattern();
  // The mapper turns RGB into complements with K 0, so 1 0 0 becomes 0 1 1 0, and grey 0.25 into K
  // 0.75. A replacement spans from the first operand to the operator, which is why the comment
  // inside "1 0 % note" disappears. Selecting DeviceRGB with cs also sets its initial black, so it
  // is written out as a colour, 1 1 1 0 k. After Q the stroke space is grey again, so "0.5 SC"
  // takes one number. Text in strings and CMYK colours stay untouched.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"% keep\nq 0 0 1 1 re f Q\n", "% keep\nq 0 0 1 1 re f Q\n"},
      {"0 0 0 1 k\n(1 0 0 rg) Tj", "0 0 0 1 k\n(1 0 0 rg) Tj"},
      {"q\n1 0 0 rg f\nQ", "q\n0 1 1 0 k f\nQ"},
      {"1 0 % note\n0 rg", "0 1 1 0 k"},
      {"[1 2] 0 d 1 0 0 RG S", "[1 2] 0 d 0 1 1 0 K S"},
      {"0.25 g 0.123456 0.5 0.75 RG", "0 0 0 0.75 k 0.87654 0.5 0.25 0 K"},
      {"/DeviceRGB cs 1 0.5 0 sc", "1 1 1 0 k 0 0.5 1 0 k"},
      {"/Pattern cs /P0 scn", "/Pattern cs /P0 scn"},
      {"/Cs1 cs 1 0 0 /P1 scn", "/Cs1 cs 0 1 1 0 /P1 scn"},
      {"q 1 0 0 RG Q 0.5 SC", "q 0 1 1 0 K Q 0 0 0 0.5 K"},
      {"q q", "q q"},
      {"q BI /W 1 /H 1 /BPC 8 /CS /CMYK ID abcd EI Q", "q BI /W 1 /H 1 /BPC 8 /CS /CMYK ID abcd EI Q"},
  };
  InvertingMapper mapper;
  for (const auto& [content, expected] : cases) EXPECT_EQ(rewrite(content, mapper, named), expected) << content;
}

TEST(ContentRewrite, RewritesInlineImagesFromBI) {
  InvertingMapper mapper;
  const std::string out = rewrite("1 2 BI /W 1 /H 1 /BPC 8 /CS /G ID a EI n", mapper);
  // Only the start and the end are compared, as the compressed samples lie between them. The
  // operands before BI survive, so the replacement begins at BI itself. Four colours and predictor
  // 15 describe the new CMYK rows, not the grey input.
  EXPECT_TRUE(out.starts_with(
      "1 2 BI /W 1 /H 1 /BPC 8 /CS /CMYK /F /Fl /DP <</Predictor 15 /Colors 4 /Columns 1 /BitsPerComponent 8>> ID "))
      << out;
  EXPECT_TRUE(out.ends_with("\nEI n")) << out;
}

TEST(ContentRewrite, Failures) {
  const NamedColorSpaces named = uncoloured_rgb_pattern();
  // The operand count follows the current space: "/P0 scn" asks for 1 number because the page
  // starts in DeviceGray. A Q without q is an error, whereas the surplus q in the table above is
  // accepted.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1 2 rg", "malformed: operands of rg"},
      {"1.2.3 g", "malformed: operands of g"},
      {"/DeviceRGB cs 0.1 0.2 sc", "malformed: sc needs 3 numeric operands for this colour space"},
      {"/P0 scn", "malformed: scn needs 1 numeric operands for this colour space"},
      {"/Cs1 cs 1 0 /P1 scn", "malformed: scn in an uncoloured Pattern space needs 3 numbers and a pattern name"},
      {"/Cs1 cs 1 (x) 0 /P1 scn", "malformed: operands of scn"},
      {"/Pattern cs 1 /P0 scn", "malformed: scn in a coloured Pattern space needs only a pattern name"},
      {"1 cs", "malformed: cs needs exactly one name operand"},
      {"Q", "malformed: unbalanced Q"},
      {"/A#2 cs", "malformed: invalid #xx escape in name"},
      {"/Unknown cs", "malformed: unknown colour space /Unknown"},
      {"[1 2 0 d", "malformed: unterminated array or dictionary"},
  };
  InvertingMapper mapper;
  for (const auto& [content, message] : cases) EXPECT_EQ(rewrite(content, mapper, named), message) << content;

  // A fixed answer now replaces the inversion. The rewriter must check what a mapper returns, both
  // count and range, before it writes anything.
  mapper.answer = std::vector<float>{0, 0, 0};
  EXPECT_EQ(rewrite("1 g", mapper), "colour mapper: mapper returned 3 components, target needs 4");
  mapper.answer = std::vector<float>{0, 0, 1.5F, 0};
  EXPECT_EQ(rewrite("1 g", mapper), "colour mapper: mapper returned out-of-range component 1.5");
  // Negative zero counts as in range, and it prints as 0 like the tiny value next to it.
  mapper.answer = std::vector<float>{-0.0F, 0.000001F, 0, 1};
  EXPECT_EQ(rewrite("1 g", mapper), "0 0 0 1 k");
}

TEST(ContentRewrite, OperatorLayout) {
  const std::vector<float> color{0.1F, 0.2F, 0.3F, 0};
  EXPECT_EQ(format_color_operator(color, std::string_view{"/P0"}, "scn"), "0.1 0.2 0.3 0 /P0 scn");
  EXPECT_EQ(format_color_operator(std::vector<float>{0.2F, 0.35F, 0, 0.1F}, std::string_view{}, "K"),
            "0.2 0.35 0 0.1 K");
}

TEST(ContentRewrite, UncolouredPatternsSetNoColour) {
  // Painting and Do are allowed; the check looks for colour operators in this content.
  EXPECT_TRUE(check_uncoloured_pattern("0 0 10 10 re f /Im0 Do"));
  EXPECT_EQ(check_uncoloured_pattern("0.5 g 0 0 10 10 re f").error().message(),
            "malformed: uncoloured tiling pattern sets 1 colour(s)");
  EXPECT_EQ(check_uncoloured_pattern("/Cs0 cs").error().message(),
            "malformed: uncoloured pattern content: unknown colour space /Cs0");
}

TEST(ContentRewrite, RestreamedContentIsFlateWithTheOldEntries) {
  // The filter and its parameters describe the old bytes and would make the new ones undecodable
  // if they were kept. Group stands for an unrelated entry that has to survive.
  const pdf::Stream old =
      pdf::Stream::make(pdf::Dictionary{{"Filter", pdf::Object(pdf::Array{pdf::Object::name("AHx")})},
                                        {"DecodeParms", pdf::Object(pdf::Null{})},
                                        {"Group", pdf::Object::name("G")}},
                        "x");
  const pdf::Object resources(pdf::Dictionary{});
  auto out = restream_content(old, "0 g", resources).value();
  EXPECT_EQ(testing::inflate(out.bytes()), "0 g");
  EXPECT_TRUE(out.compressed);
  EXPECT_EQ(out.dict.get("Filter")->as_name(), "FlateDecode");
  EXPECT_FALSE(out.dict.contains("DecodeParms"));
  EXPECT_EQ(out.dict.get("Group")->as_name(), "G");
  EXPECT_EQ(*out.dict.get("Resources"), resources);
  // The length must be that of the compressed bytes, not of the three characters of content.
  EXPECT_EQ(out.dict.get("Length")->as_integer(), static_cast<std::int64_t>(out.bytes().size()));
}

}  // namespace
}  // namespace folv::color

namespace folv::color {
namespace {

// A page that Ghostscript writes from PostScript: text, paths in grey, RGB and CMYK, and a
// small RGB image that it writes inline.
std::optional<pdf::Document> ghostscript_page(const pdf::testing::TempDir& dir) {
  // The image needs 4 * 4 * 3 = 48 bytes and the procedure yields 16 at a time, so it is called
  // three times.
  pdf::testing::write_bytes(dir / "page.ps", R"(%!PS
/Helvetica findfont 12 scalefont setfont
0.2 0.4 0.6 setrgbcolor 72 72 moveto (Colour) show
0 1 0 0 setcmykcolor 10 10 100 50 rectfill
0.5 setgray 1 setlinewidth [3 2] 0 setdash 10 200 moveto 200 300 lineto stroke
gsave 300 300 translate 16 16 scale
4 4 8 [4 0 0 4 0 0] {<00ff00ff10203040ff00ff0050607080>} false 3 colorimage
grestore showpage
)");
  const auto made =
      pdf::testing::run_tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " +
                             pdf::testing::quote(dir / "page.pdf") + " " + pdf::testing::quote(dir / "page.ps"));
  // A missing or failing Ghostscript gives an empty result; the tests assert on it and so fail
  // instead of skipping.
  if (made.status != 0) return std::nullopt;
  auto document = pdf::parse_document(pdf::testing::read_bytes(dir / "page.pdf"), "page.pdf");
  if (!document) return std::nullopt;
  return std::move(*document);
}

// The ids of the content streams: streams that are no image, form, font, profile or xref.
std::vector<pdf::ObjectId> content_streams(const pdf::Document& document) {
  std::vector<pdf::ObjectId> ids;
  for (const auto& [id, object] : document.objects()) {
    const pdf::Stream* stream = object.as_stream();
    // Recognises content streams by what they lack: Length1 marks embedded font programs and N the
    // ICC profiles. A page writer that adds a Type or Subtype to its content would be passed over
    // here.
    if (stream == nullptr || stream->dict.contains("Type") || stream->dict.contains("Subtype") ||
        stream->dict.contains("Length1") || stream->dict.contains("N")) {
      continue;
    }
    ids.push_back(id);
  }
  return ids;
}

// Keeps every colour: the walker must then give back what it read.
class KeepAllMapper final : public ColorMapper {
 public:
  OutputFamily output_family() const override { return OutputFamily::Cmyk; }
  std::expected<std::optional<std::vector<float>>, ConvertError> map_color(const PdfColorSpace&,
                                                                           std::span<const float>) override {
    // An empty optional means "keep", which is different from returning the same colour: the
    // rewriter then leaves the original bytes in place, number format included.
    return std::nullopt;
  }
  std::expected<std::optional<std::string>, ConvertError> map_samples(const PdfColorSpace&, std::string_view) override {
    return std::nullopt;
  }
  std::expected<InlineImage, ConvertError> convert_inline_image(const InlineImage& image) override { return image; }
};

// The sample that cairo writes.
std::optional<pdf::Document> cairo_page(const pdf::testing::TempDir& dir) {
  const auto path = dir / "cairo.pdf";
  pdf::testing::write_cairo_pdf(path);
  auto document = pdf::parse_document(pdf::testing::read_bytes(path), "cairo.pdf");
  if (!document) return std::nullopt;
  return std::move(*document);
}

TEST(ContentRewrite, ContentOfOtherWritersComesBackIdenticalWhenEverythingIsKept) {
  pdf::testing::TempDir dir;
  for (auto document : {ghostscript_page(dir), cairo_page(dir)}) {
    ASSERT_TRUE(document);
    KeepAllMapper mapper;
    const auto ids = content_streams(*document);
    // Without this the loop below could run zero times and the test would pass unchecked.
    ASSERT_FALSE(ids.empty());
    for (pdf::ObjectId id : ids) {
      auto decoded = pdf::decode_stream(*document, *document->find(id)->as_stream());
      ASSERT_TRUE(decoded);
      // No named spaces are supplied, so a page that selects one from its resources would fail as
      // unknown. The sample pages have to use device colours.
      auto rewritten = rewrite_content_colors(**decoded, {}, mapper);
      ASSERT_TRUE(rewritten) << rewritten.error().message() << "\n" << **decoded;
      EXPECT_EQ(*rewritten, **decoded);
    }
  }
}

TEST(ContentRewrite, AConvertedPageIsAValidPdfThatRenders) {
  pdf::testing::TempDir dir;
  // Written before the mapper is created, since the mapper is given this directory as the place
  // for its profiles.
  pdf::testing::write_bytes(dir / "CoatedFOGRA39.icc", color::testing::cmyk_bytes());
  auto mapper = new_color_mapper({.icc_dir = dir.path()}, std::make_shared<ConversionCaches>());
  ASSERT_TRUE(mapper) << mapper.error().message();
  auto document = ghostscript_page(dir);
  ASSERT_TRUE(document);
  // The ids are a separate list, so replacing objects inside the loop does not disturb the
  // iteration.
  for (pdf::ObjectId id : content_streams(*document)) {
    const pdf::Stream& old = *document->find(id)->as_stream();
    auto decoded = pdf::decode_stream(*document, old);
    ASSERT_TRUE(decoded);
    auto rewritten = rewrite_content_colors(**decoded, {}, *mapper);
    ASSERT_TRUE(rewritten) << rewritten.error().message();
    EXPECT_EQ(rewritten->find(" rg"), std::string::npos);
    // Expected in each content stream found, so the sample page has to keep its image in the same
    // stream as the rest.
    EXPECT_NE(rewritten->find("/CS /CMYK /F /Fl /DP <</Predictor 15 /Colors 4 "), std::string::npos) << *rewritten;
    // The new stream is complete before set replaces the object that the reference old points to;
    // old must not be used after this line.
    document->set(id, restream_content(old, *rewritten, std::nullopt).value());
  }
  pdf::testing::write_bytes(dir / "converted.pdf", pdf::serialize(*document).value());
  // A status of 0 rules out warnings as well as errors, because qpdf exits with 3 for warnings.
  const auto checked = pdf::testing::run_tool("qpdf --check " + pdf::testing::quote(dir / "converted.pdf"));
  EXPECT_EQ(checked.status, 0) << checked.output;
  const auto rendered = pdf::testing::run_tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " +
                                               pdf::testing::quote(dir / "converted.pdf"));
  EXPECT_EQ(rendered.status, 0) << rendered.output;
  // Ghostscript can report a problem in a page and still exit with 0, so its output has to be
  // empty too.
  EXPECT_EQ(rendered.output, "");
  EXPECT_FALSE(pdf::testing::render_pages(dir / "converted.pdf", dir, "page").starts_with("pdftoppm failed"));
}

}  // namespace
}  // namespace folv::color
