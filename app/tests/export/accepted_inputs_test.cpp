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
  const std::vector<std::string> objects = {"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 7 0 R >>",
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
  const std::string gray =
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream";
  const struct {
    const char* name;
    std::string bytes;
    // Empty when every export writes it, else what input_add says ({}: the file's path).
    std::string refused;
  } cases[] = {
      {"numbered-from-one.pdf", table_numbered_from_one_pdf(), ""},
      {"external.pdf", page_drawing(stored_stream("/F (content.txt)", ""), gray),
       "page 1 of {}: its content lies in another file (an external stream), which is not read"},
      {"cut-flate.pdf",
       page_drawing(stored_stream("/Filter /FlateDecode", deflated.substr(0, deflated.size() - 6)), gray), ""},
      {"two-parms.pdf",
       page_drawing(
           stored_stream("/Filter /FlateDecode /DecodeParms [<< /Predictor 1 >> << /Predictor 1 >>]", deflated), gray),
       ""},
      {"rgb-above-one.pdf",
       page_drawing(stored_stream("", "2 0.5 1.5 rg 0 0 50 50 re f 3 -1 0 RG 0 0 m 50 50 l S"), gray), ""},
  };
  fs::create_directories(dir.path() / "out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir.path() / c.name;
    input_fixtures::write_bytes(input, c.bytes);
    const std::string job = harness.new_job();
    auto added = harness.call("input_add", {{"id", job}, {"path", input.string()}});
    if (!added) {
      EXPECT_EQ(added.error(), fmt::format(fmt::runtime(c.refused), input.string()));
      continue;
    }
    for (const auto& [flavour, convert] :
         {std::pair{"Pdf17", false}, std::pair{"PdfX1a", true}, std::pair{"PdfX4", false}, std::pair{"Pdf17", true}}) {
      set(job, Json{{"color", {{"mode", convert ? "Convert" : "PassThrough"}, {"output_profile", "generic-cmyk"}}}});
      EXPECT_EQ(run(job, dir.path() / "out" / "out.pdf", flavour), "") << flavour << (convert ? " converted" : "");
    }
  }
}

// A JPX image is written as it is by every export that passes it through; an export that
// converts colours refuses it naming the file and why, as no decoder here reads it.
TEST_F(AcceptedInputs, AJpxImageIsPassedThroughOrRefusedWithTheReason) {
  const std::string drawn = "q 50 0 0 50 0 0 cm /Im0 Do Q";
  const fs::path input = dir.path() / "jpx.pdf";
  input_fixtures::write_bytes(
      input, page_drawing(stored_stream("", drawn),
                          "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode /Length 4 "
                          ">>\nstream\n\xff\x4f\xff\xd9\nendstream"));
  const std::string job = harness.job_with_input(input);
  fs::create_directories(dir.path() / "out");
  for (const auto& [flavour, convert] : {std::pair{"Pdf17", false}, std::pair{"PdfX4", false},
                                         std::pair{"Pdf17", true}, std::pair{"PdfX1a", true}}) {
    set(job, Json{{"color", {{"mode", convert ? "Convert" : "PassThrough"}, {"output_profile", "generic-cmyk"}}}});
    const std::string outcome = run(job, dir.path() / "out" / "out.pdf", flavour);
    if (!convert) {
      EXPECT_EQ(outcome, "") << flavour;
      continue;
    }
    EXPECT_NE(outcome.find("jpx.pdf page 1"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("a JPXDecode image, whose colour space its codestream holds, is not converted"),
              std::string::npos)
        << outcome;
  }
}

// Two revisions of one page, red then blue, the last "startxref" ended by `after`.
std::string two_revisions_pdf(std::string_view after) {
  const std::string first = input_fixtures::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
       stored_stream("", "1 0 0 rg 0 0 50 50 re f")});
  std::string out = first;
  const std::size_t blue = out.size();
  out += fmt::format("4 0 obj\n{}\nendobj\n", stored_stream("", "0 0 1 rg 0 0 50 50 re f"));
  const std::size_t xref = out.size();
  const std::size_t previous = std::stoul(first.substr(first.rfind("startxref") + 10));
  out += fmt::format("xref\n0 1\n0000000000 65535 f \n4 1\n{:010} 00000 n \n", blue);
  out += fmt::format("trailer\n<< /Size 5 /Root 1 0 R /Prev {} >>\nstartxref\n{}{}%%EOF\n", previous, xref, after);
  return out;
}

// The plan names each input whose reading had to recover, once: a content stream whose
// /Length is wrong and holds "endobj", a string begun in one content stream and ended in
// the next, a last "startxref" with a byte glued to its number, content or an image whose
// Flate data is cut or no Flate data at all; a sound file and the same revisions read
// whole are named by none.
TEST_F(AcceptedInputs, ThePlanNamesAnInputWhoseReadingRecovered) {
  const std::string words = "BT /F1 12 Tf 10 10 Td (endobj) Tj ET 0 0 1 rg 0 0 50 50 re f";
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"wrong-length.pdf", page_drawing(fmt::format("<< /Length 12 >>\nstream\n{}\nendstream", words)), "repaired"},
      {"split-string.pdf",
       input_fixtures::pdf_from_objects(
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] >>",
            stored_stream("", "BT /F1 12 Tf 10 10 Td (Pot"), stored_stream("", "ato) Tj ET")}),
       "split_string"},
      {"glued-startxref.pdf", two_revisions_pdf("\xea"), "repaired"},
      {"cut-flate.pdf",
       page_drawing(stored_stream("/Filter /FlateDecode", folv::pdf::flate_encode(words)->substr(0, 30))), "repaired"},
      {"not-flate.pdf", page_drawing(stored_stream("/Filter /FlateDecode", words)), "repaired"},
      {"cut-image.pdf",
       page_drawing(stored_stream("", "q 50 0 0 50 0 0 cm /Im0 Do Q"),
                    stored_stream("/Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 /Filter /FlateDecode",
                                  folv::pdf::flate_encode(std::string(400, '\x40'))->substr(0, 8))),
       "repaired"},
      {"revisions.pdf", two_revisions_pdf("\n"), nullptr},
      {"sound.pdf", page_drawing(stored_stream("", words)), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir.path() / c.name;
    input_fixtures::write_bytes(input, c.bytes);
    const std::string job = harness.job_with_input(input);
    const Json notices = harness.ok("plan_compute", {{"id", job}})["notices"];
    const Json expected =
        c.reason ? Json::array({Json{{"ReadingRecovered", {{"input", c.name}, {"reason", c.reason}}}}}) : Json::array();
    EXPECT_EQ(notices, expected);
  }
}

}  // namespace
}  // namespace folvane
