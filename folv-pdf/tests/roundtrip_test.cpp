// Files from several producers are read, written again in both cross-reference
// forms, checked by qpdf and rendered by poppler to the same pixels.
#include <gtest/gtest.h>

#include <functional>

#include "cairo_sample.hpp"
#include "fixtures.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/pdf/source.hpp"

namespace folv::pdf {
namespace {

using testing::quote;
using testing::run_tool;
using testing::TempDir;

// Equal, except that a real with an integral value may come back as an integer
// (the writer spells 612.0 as 612).
bool same_object(const Object& a, const Object& b) {
  // An integer against a real is the one mismatch of kinds that can pass: 612 and 612.0 both yield
  // a number and compare equal, while a name against an integer yields none on one side and fails.
  if (a.kind() != b.kind()) {
    auto x = a.as_number();
    auto y = b.as_number();
    return x && y && *x == *y;
  }
  if (const Array* array = a.as_array()) {
    // The kinds agree from here on, so the same accessor on `b` cannot return null and is
    // dereferenced without a test.
    const Array& other = *b.as_array();
    if (array->size() != other.size()) return false;
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (!same_object((*array)[i], other[i])) return false;
    }
    return true;
  }
  // Values are looked up by key, so the order of entries does not matter; the equal sizes rule out
  // extra keys in `y`, which the loop would not see.
  auto same_dict = [](const Dictionary& x, const Dictionary& y) {
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      const Object* other = y.get(key);
      if (other == nullptr || !same_object(value, *other)) return false;
    }
    return true;
  };
  if (const Dictionary* dict = a.as_dictionary()) return same_dict(*dict, *b.as_dictionary());
  if (const Stream* stream = a.as_stream()) {
    const Stream& other = *b.as_stream();
    // The stored bytes are compared, not the decoded data, so a stream that was read must be
    // written again with its encoding untouched.
    return same_dict(stream->dict, other.dict) && stream->bytes() == other.bytes() &&
           stream->compressed == other.compressed;
  }
  return a == b;
}

// The loop walks `expected` only, so an object found only in `actual` shows up through the count.
// A failed ASSERT leaves this helper, not the calling test.
void expect_same_document(const Document& expected, const Document& actual) {
  EXPECT_TRUE(same_object(Object(expected.trailer), Object(actual.trailer)));
  ASSERT_EQ(expected.objects().size(), actual.objects().size());
  for (const auto& [id, object] : expected.objects()) {
    const Object* other = actual.find(id);
    ASSERT_NE(other, nullptr) << to_string(id);
    EXPECT_TRUE(same_object(object, *other))
        << to_string(id) << ": " << to_pdf_syntax(object) << " vs " << to_pdf_syntax(*other);
  }
}

const char kPostScript[] = R"(%!PS
<< /PageSize [200 100] >> setpagedevice
1 0 0 setrgbcolor 10 10 100 50 rectfill
/Helvetica findfont 20 scalefont setfont 0 0 1 setrgbcolor 20 70 moveto (Page one) show
showpage
0 1 0 0 setcmykcolor newpath 100 50 40 0 360 arc fill
showpage
)";

struct Producer {
  const char* name;
  // Writes the original file into `dir` and returns its path.
  std::function<std::filesystem::path(const TempDir& dir)> make;
};

// ASSERT cannot be used in a function that returns a value, so a failure is recorded with EXPECT
// and the path is returned anyway.
std::filesystem::path ours(const TempDir& dir) {
  auto path = dir / "ours.pdf";
  EXPECT_TRUE(write_file(testing::make_document(3), path));
  return path;
}

// The input is made in the same folder under another name, so qpdf never writes over the file it
// reads.
std::filesystem::path through_qpdf(const TempDir& dir, const std::string& options) {
  auto path = dir / "qpdf.pdf";
  auto result = run_tool("qpdf " + options + " " + quote(ours(dir)) + " " + quote(path));
  EXPECT_EQ(result.status, 0) << result.output;
  return path;
}

const Producer kProducers[] = {
    {"Ours", ours},
    {"QpdfQdf", [](const TempDir& dir) { return through_qpdf(dir, "--qdf"); }},
    {"QpdfObjectStreams", [](const TempDir& dir) { return through_qpdf(dir, "--object-streams=generate"); }},
    {"DamagedXref",
     [](const TempDir& dir) {
       // The startxref offset points nowhere: the reader must rebuild the table.
       std::string bytes = testing::read_bytes(ours(dir));
       // The last "startxref" is the one that counts, and 10 is the length of that word with its
       // newline. Only the digits after it change, so the objects before it keep their offsets.
       auto at = bytes.rfind("startxref\n");
       bytes.replace(at + 10, bytes.find('\n', at + 10) - (at + 10), "17");
       auto path = dir / "damaged.pdf";
       testing::write_bytes(path, bytes);
       return path;
     }},
    {"Cairo",
     [](const TempDir& dir) {
       auto path = dir / "cairo.pdf";
       testing::write_cairo_pdf(path);
       return path;
     }},
    {"Ghostscript",
     [](const TempDir& dir) {
       auto ps = dir / "in.ps";
       testing::write_bytes(ps, kPostScript);
       auto path = dir / "gs.pdf";
       auto result =
           run_tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + quote(path) + " " + quote(ps));
       EXPECT_EQ(result.status, 0) << result.output;
       return path;
     }},
};

class RoundTrip : public ::testing::TestWithParam<std::tuple<Producer, XrefForm>> {};

TEST_P(RoundTrip, WritesCheckedFilesThatRenderTheSame) {
  const auto& [producer, xref] = GetParam();
  TempDir dir;
  auto original = producer.make(dir);
  auto document = read_source_pdf(original);
  ASSERT_TRUE(document) << document.error().text();
  EXPECT_FALSE(document->objects().empty());

  auto copy = dir / "copy.pdf";
  ASSERT_TRUE(write_file(*document, copy, {.xref = xref}));
  auto check = run_tool("qpdf --check " + quote(copy));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;

  // Two empty renderings would compare equal, hence the separate check for emptiness. Comparing
  // inside EXPECT_TRUE keeps the raw pixels out of a failure message.
  std::string expected = testing::render_pages(original, dir, "a");
  std::string actual = testing::render_pages(copy, dir, "b");
  EXPECT_FALSE(expected.empty());
  EXPECT_TRUE(expected == actual) << "the copy renders differently";

  auto again = read_source_pdf(copy);
  ASSERT_TRUE(again) << again.error().text();
  expect_same_document(*document, *again);
}

INSTANTIATE_TEST_SUITE_P(Producers, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kProducers),
                                            ::testing::Values(XrefForm::Table, XrefForm::Stream)),
                         [](const auto& info) {
                           // The names come out as "QpdfQdfTable" or "CairoStream"; googletest
                           // needs them unique and accepts only letters, digits and underscores,
                           // which limits what a producer may be called.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == XrefForm::Table ? "Table" : "Stream");
                         });

TEST(RoundTrip, GhostscriptRendersOurFiles) {
  TempDir dir;
  auto path = dir / "ours.pdf";
  ASSERT_TRUE(write_file(testing::make_document(2), path, {.xref = XrefForm::Stream}));
  auto result =
      run_tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r36 -sOutputFile=" + quote(dir / "page%d.pgm") + " " +
               quote(path));
  EXPECT_EQ(result.status, 0) << result.output;
  // "rror" matches both "Error" and "error", catching messages that Ghostscript prints while still
  // exiting with 0.
  EXPECT_EQ(result.output.find("rror"), std::string::npos) << result.output;
  std::string page = testing::read_bytes(dir / "page2.pgm");
  // 100 x 50 pixels: white margin, the rectangle filled with grey 0.1.
  ASSERT_GT(page.size(), 5000u);
  // At 36 dots per inch a point is half a pixel, and raw PGM takes one byte per grey pixel, so the
  // last 100 * 50 = 5000 bytes are the image and the header needs no parsing. The size check above
  // keeps the subtraction from wrapping.
  std::string_view pixels = std::string_view(page).substr(page.size() - 5000);
  EXPECT_EQ(static_cast<unsigned char>(pixels[0]), 255);
  // Row 25, column 50 is the middle of the page; grey 0.1 is 0.1 * 255 = 25.5, so 26 is expected
  // with one step of tolerance for rounding.
  EXPECT_NEAR(static_cast<unsigned char>(pixels[25 * 100 + 50]), 26, 1);
}

}  // namespace
}  // namespace folv::pdf
