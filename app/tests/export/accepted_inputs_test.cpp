// What input_add accepts, each export writes: damaged or unusual PDFs are read as the
// export reads them, or refused when they are added, with the reason.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/export_harness.hpp"
#include "folv/pdf/flate.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;

std::string stored_stream(std::string_view entries, std::string_view data) {
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
}

// One page of 100 × 100 pt drawing `content` (a stream's text) with the image /Im0 `image`.
std::string page_drawing(const std::string& content, const std::string& image = "<< >>") {
  return input_fixtures::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 "
       "0 R >>",
       content, image});
}

// Three pages whose table's first subsection is numbered from 1 but starts with object 0's
// free entry: every entry names the object before its own.
std::string table_numbered_from_one_pdf() {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> at(9);
  const std::vector<std::string> objects = {
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 7 0 R >>",
      "<< /Type /Catalog /Pages 3 0 R >>",
      "<< /Type /Pages /Kids [1 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 6 0 R >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 8 0 R >>",
      stored_stream("", "1 0 0 rg 0 0 50 50 re f"),
      stored_stream("", "0 0 1 rg 0 0 50 50 re f"),
      stored_stream("", "0 1 1 rg 0 0 50 50 re f")};
  for (std::size_t n = 1; n <= objects.size(); ++n) {
    at[n] = out.size();
    out += fmt::format("{} 0 obj\n{}\nendobj\n", n, objects[n - 1]);
  }
  const std::size_t xref = out.size();
  out += "xref\n1 9\n0000000000 65535 f \n";
  for (int n = 1; n <= 8; ++n) out += fmt::format("{:010} 00000 n \n", at[n]);
  out += fmt::format("trailer\n<< /Size 10 /Root 2 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
  return out;
}

class AcceptedInputs : public testing::ExportTest {};

TEST_F(AcceptedInputs, WhatIsAddedEveryFlavourExportsOrIsRefusedWithTheReason) {
  const std::string drawn = "q 50 0 0 50 0 0 cm /Im0 Do Q 0 0 1 rg 10 10 20 20 re f";
  const std::string deflated = *folv::pdf::flate_encode(drawn);
  const std::string gray = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream";
  const struct {
    const char* name;
    std::string bytes;
    // Empty when every export writes it, else what input_add says.
    std::string refused;
  } cases[] = {
      {"numbered-from-one.pdf", table_numbered_from_one_pdf(), ""},
      {"two-parms.pdf",
       page_drawing(stored_stream("/Filter /FlateDecode /DecodeParms [<< /Predictor 1 >> << /Predictor 1 >>]", deflated), gray),
       ""},
      {"rgb-above-one.pdf", page_drawing(stored_stream("", "2 0.5 1.5 rg 0 0 50 50 re f 3 -1 0 RG 0 0 m 50 50 l S"), gray), ""},
  };
  fs::create_directories(dir.path() / "out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir.path() / c.name;
    input_fixtures::write_bytes(input, c.bytes);
    const std::string job = harness.new_job();
    auto added = harness.call("input_add", {{"id", job}, {"path", input.string()}});
    if (!added) {
      EXPECT_EQ(added.error(), c.refused);
      continue;
    }
    for (const auto& [flavour, convert] :
         {std::pair{"Pdf17", false}, std::pair{"PdfX1a", true}, std::pair{"PdfX4", false}, std::pair{"Pdf17", true}}) {
      set(job, Json{{"color", {{"mode", convert ? "Convert" : "PassThrough"}, {"output_profile", "generic-cmyk"}}}});
      EXPECT_EQ(run(job, dir.path() / "out" / "out.pdf", flavour), "") << flavour << (convert ? " converted" : "");
    }
  }
}

}  // namespace
}  // namespace folvane
