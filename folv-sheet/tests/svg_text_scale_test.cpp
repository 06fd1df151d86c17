#include "svg/svg_text_scale.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "folv/pdf/reader.hpp"
#include "pdf_file.hpp"

namespace folv::sheet {
namespace {

std::string stream(std::string_view entries, std::string_view data) {
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
}

// The total matrix that reaches each shown text decides, through saved states, forms and
// tiling patterns; text under a matrix that stretches only after it is shown, or that a
// later matrix evens out, is not stretched; what cannot be followed counts as stretched.
TEST(TextScale, TheTotalMatrixThatReachesEachTextDecides) {
  const std::string text = "BT /F 1 Tf 10 0 0 10 0 0 Tm (a) Tj ET";
  const struct {
    std::string name;
    std::string content;
    bool stretched;
  } cases[] = {
      {"upright", text, false},
      {"a text matrix that stretches", "BT 10 0 0 20 0 0 Tm (a) Tj ET", true},
      {"a current matrix that stretches", "1 0 0 2 0 0 cm " + text, true},
      {"a stretch undone by Q", "q 1 0 0 2 0 0 cm Q " + text, false},
      {"a stretch after the text", text + " 1 0 0 2 0 0 cm", false},
      {"turned and mirrored", "0 1 -1 0 0 0 cm -1 0 0 1 0 0 cm " + text, false},
      {"horizontal scaling", "BT 50 Tz (a) Tj ET", true},
      {"a form's matrix", "/Tall Do", true},
      {"a form's matrix evened out", "2 0 0 1 0 0 cm /Narrow Do", false},
      {"a tiling pattern's matrix", "/Pattern cs /P0 scn 0 0 9 9 re f", true},
      {"a form that is not there", "/Missing Do", true},
      {"content that does not lex", "BT (a Tj ET", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = pdf::testing::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /Tall 5 0 R "
        "/Narrow 6 0 R >> /Pattern << /P0 7 0 R >> >> >>",
        stream("", c.content),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Matrix [1 0 0 3 0 0]", text),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Matrix [0.5 0 0 1 0 0]", text),
        stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 9 9] /XStep 9 /YStep 9 /Matrix [3 0 0 1 0 0]",
               text),
    });
    auto document = pdf::parse_document(file, "t.pdf");
    ASSERT_TRUE(document) << document.error().text();
    EXPECT_EQ(sets_text_stretched(*document), c.stretched);
  }
}

}  // namespace
}  // namespace folv::sheet
