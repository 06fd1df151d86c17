// What the input prints is what the sheet prints: content its optional content leaves out
// stays out in every flavour, and names the file spells oddly still find what they name.
// Each sheet is rendered beside the sheet of an input that holds only what poppler draws of
// the first.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/pipeline_fixtures.hpp"
#include "export/press_render.hpp"
#include "folvane/export/plan_stage.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::PdfFlavour;

constexpr std::string_view kShownHalf = "0 g 0 0 50 100 re f";
constexpr std::string_view kOtherHalf = "50 0 50 100 re f";

// One page of 100 × 100 pt drawing `content`, itself or through `forms` forms each drawing
// the next; /oc1 of the /Properties of what draws it names `property`, the catalogue's
// default configuration is `defaults` over the groups 5 and 6, 7 is a membership
// dictionary of 5 that asks for all of it on, 8 one whose visibility expression asks for
// 5 and 6 on.
fs::path write_layered_pdf(const fs::path& path, std::string_view content, std::string_view defaults,
                           std::string_view property, int forms = 0) {
  auto stream = [](std::string_view dict, std::string_view data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(), data);
  };
  const std::string properties = fmt::format("/Properties << /oc1 {} >>", property);
  std::vector<std::string> objects = {
      fmt::format("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D {} >> >>", defaults),
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << {} >> /Contents 4 0 R >>",
                  forms == 0 ? properties : "/XObject << /Fm 9 0 R >>"),
      stream("", forms == 0 ? content : "/Fm Do"),
      "<< /Type /OCG /Name (Varnish) >>",
      "<< /Type /OCG /Name (Notes) >>",
      "<< /Type /OCMD /OCGs [5 0 R] /P /AllOn >>",
      "<< /Type /OCMD /OCGs [5 0 R] /VE [/And 5 0 R 6 0 R] >>"};
  for (int i = 1; i <= forms; ++i) {
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << ";
    objects.push_back(i == forms ? stream(form + properties + " >>", content)
                                 : stream(fmt::format("{}/XObject << /Fm {} 0 R >> >>", form, 9 + i), "/Fm Do"));
  }
  input_fixtures::write_bytes(path, input_fixtures::pdf_from_objects(objects));
  return path;
}

folv::core::Job layered_job(const fs::path& input, PdfFlavour flavour) {
  folv::core::Job job = testing::nup_job(input, 1, 1, 1);
  job.color.flavour = flavour;
  if (flavour != PdfFlavour::Pdf17) job.color.output_profile = folv::core::OutputProfile::GenericCmyk;
  return job;
}

std::string pixels(const fs::path& pdf, const fs::path& dir) { return testing::render_grey(pdf, dir, 1, 72).px; }

TEST(ExportLayers, ContentTheInputDoesNotPrintIsLeftOffTheSheet) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::string defaults;
    std::string property;
    bool printed;
    int forms = 0;
  };
  const Case cases[] = {
      {"base state off", "<< /BaseState /OFF >>", "5 0 R", false},
      {"listed off", "<< /OFF [5 0 R] >>", "5 0 R", false},
      {"base state off, listed on", "<< /BaseState /OFF /ON [5 0 R] >>", "5 0 R", true},
      {"a membership of a group off", "<< /OFF [5 0 R] >>", "7 0 R", false},
      {"another group off", "<< /OFF [6 0 R] >>", "5 0 R", true},
      {"a visibility expression over a group off", "<< /OFF [6 0 R] >>", "8 0 R", false},
      {"in a form in a form", "<< /OFF [5 0 R] >>", "5 0 R", false, 2},
      {"another group off, in a form", "<< /OFF [6 0 R] >>", "5 0 R", true, 1},
  };
  const std::string layered = fmt::format("{} /OC /oc1 BDC {} EMC", kShownHalf, kOtherHalf);
  for (const Case& c : cases) {
    const fs::path input = write_layered_pdf(dir.path() / "layered.pdf", layered, c.defaults, c.property, c.forms);
    const fs::path plain = write_layered_pdf(
        dir.path() / "plain.pdf", c.printed ? fmt::format("{} {}", kShownHalf, kOtherHalf) : std::string(kShownHalf),
        c.defaults, c.property, c.forms);
    // poppler's view of the input is the plain file's.
    ASSERT_TRUE(pixels(input, dir.path()) == pixels(plain, dir.path())) << c.name;
    for (PdfFlavour flavour : {PdfFlavour::Pdf17, PdfFlavour::PdfX4, PdfFlavour::PdfX1a}) {
      const std::string label = fmt::format("{}, flavour {}", c.name, static_cast<int>(flavour));
      const fs::path sheet = testing::export_job(layered_job(input, flavour), dir.path() / "sheet.pdf");
      const fs::path expected = testing::export_job(layered_job(plain, flavour), dir.path() / "expected.pdf");
      EXPECT_TRUE(pixels(sheet, dir.path()) == pixels(expected, dir.path())) << label;
    }
  }
}

// A membership whose visibility expression refers to itself prints alike in every flavour,
// whether the flavour keeps the layers or leaves out what they hide: the expression has no
// effect (renderers read it each their own way), and the membership's groups decide, as
// the same file without the expression shows.
TEST(ExportLayers, AVisibilityExpressionThatRefersToItselfPrintsAlikeInEveryFlavour) {
  testing::TempDir dir;
  auto write = [&](const fs::path& path, std::string_view membership, std::string_view expression) {
    const std::string content = fmt::format("{} /OC /oc1 BDC {} EMC", kShownHalf, kOtherHalf);
    input_fixtures::write_bytes(
        path, input_fixtures::pdf_from_objects(
                  {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >> >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Properties << /oc1 7 0 R >> "
                   ">> /Contents 4 0 R >>",
                   fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
                   "<< /Type /OCG /Name (Varnish) >>", "<< /Type /OCG /Name (Notes) >>", std::string(membership),
                   std::string(expression)}));
    return path;
  };
  const std::string without =
      pixels(write(dir.path() / "without.pdf", "<< /Type /OCMD /OCGs [5 0 R] >>", "null"), dir.path());
  for (const std::string_view expression : {"[/Or 5 0 R 8 0 R]", "[/Not 8 0 R]", "[/And 6 0 R [/Not 7 0 R]]"}) {
    SCOPED_TRACE(expression);
    const fs::path input = write(dir.path() / "cycle.pdf", "<< /Type /OCMD /OCGs [5 0 R] /VE 8 0 R >>", expression);
    for (PdfFlavour flavour : {PdfFlavour::Pdf17, PdfFlavour::PdfX4, PdfFlavour::PdfX1a}) {
      const fs::path sheet = testing::export_job(layered_job(input, flavour), dir.path() / "sheet.pdf");
      EXPECT_TRUE(pixels(sheet, dir.path()) == without) << static_cast<int>(flavour);
    }
  }
}

// The plan names, once for the input, the layers its file does not print, in the file's order.
TEST(ExportLayers, ThePlanNamesTheLayersAnInputDoesNotPrint) {
  testing::TempDir dir;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<< /OFF [6 0 R 5 0 R] >>", R"({"LayersNotPrinted":{"input":"layered.pdf","layers":["Varnish","Notes"]}})"},
      {"<< /BaseState /OFF /ON [5 0 R] >>", R"({"LayersNotPrinted":{"input":"layered.pdf","layers":["Notes"]}})"},
      {"<< /ON [5 0 R] >>", ""},
  };
  for (const auto& [defaults, notice] : cases) {
    const fs::path input = write_layered_pdf(dir.path() / "layered.pdf", kShownHalf, defaults, "5 0 R");
    const auto summary = summarize_plan(layered_job(input, PdfFlavour::Pdf17));
    ASSERT_TRUE(summary) << summary.error().message();
    const std::string reply = folv::core::to_json_text(*summary);
    if (notice.empty()) {
      EXPECT_EQ(reply.find("LayersNotPrinted"), std::string::npos) << reply;
    } else {
      EXPECT_NE(reply.find(notice), std::string::npos) << reply;
    }
  }
}

// A page drawing three forms, named as the content spells them, each filling a third of it.
fs::path write_named_forms_pdf(const fs::path& path, const std::vector<std::string>& names) {
  std::string draw;
  std::string xobjects;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      ""};
  for (std::size_t i = 0; i < names.size(); ++i) {
    draw += fmt::format("/{} Do ", names[i]);
    xobjects += fmt::format("/{} {} 0 R ", names[i], 5 + i);
  }
  objects[2] = fmt::format(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << {} >> >> /Contents 4 0 R >>",
      xobjects);
  objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", draw.size(), draw));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string fill = fmt::format("0 g {} 0 33 100 re f", 33 * i);
    objects.push_back(fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length {} >>\nstream\n{}\nendstream",
                                  fill.size(), fill));
  }
  input_fixtures::write_bytes(path, input_fixtures::pdf_from_objects(objects));
  return path;
}

// Exports `job` to `out`. qpdf warns of the stray '#' the names keep, as it does of the
// input; anything else it says fails.
fs::path export_with_stray_names(const folv::core::Job& job, const fs::path& out) {
  ExportRequest request{.job = job, .output_path = out};
  testing::RecordingSink sink;
  auto outcome = run_export(sink, folv::core::Ulid{0x0123, 0x4243}, request);
  EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
  auto checked = folv::pdf::testing::run_tool("qpdf --check " + folv::pdf::testing::quote(out));
  std::string warnings = checked.output;
  for (std::size_t at; (at = warnings.find("WARNING: ")) != std::string::npos;) {
    const std::size_t end = warnings.find('\n', at);
    EXPECT_NE(warnings.find("name with stray # will not work", at), std::string::npos) << checked.output;
    warnings.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  EXPECT_TRUE(checked.status == 0 || checked.status == 3) << checked.output;
  EXPECT_EQ(checked.output.find("null character"), std::string::npos) << checked.output;
  return out;
}

// Names with a '#' that starts no escape, as PDF 1.0 allowed, find their forms on the
// sheet: all three thirds are drawn, as with plain names. (poppler reads these three; a
// '#' before a digit it refuses in the input already, so that one is checked by qpdf and
// by its spelling.)
TEST(ExportLayers, NamesWithAStrayNumberSignFindTheirResources) {
  testing::TempDir dir;
  const fs::path odd = write_named_forms_pdf(dir.path() / "odd.pdf", {"Im#", "Im#xy", "Im#g"});
  const fs::path plain = write_named_forms_pdf(dir.path() / "plain.pdf", {"ImA", "ImB", "ImC"});
  const fs::path digit = write_named_forms_pdf(dir.path() / "digit.pdf", {"Im#1"});
  ASSERT_TRUE(pixels(odd, dir.path()) == pixels(plain, dir.path()));
  for (PdfFlavour flavour : {PdfFlavour::Pdf17, PdfFlavour::PdfX1a}) {
    const fs::path sheet = export_with_stray_names(layered_job(odd, flavour), dir.path() / "sheet.pdf");
    const fs::path expected = testing::export_job(layered_job(plain, flavour), dir.path() / "expected.pdf");
    EXPECT_TRUE(pixels(sheet, dir.path()) == pixels(expected, dir.path())) << static_cast<int>(flavour);
    const fs::path digit_sheet = export_with_stray_names(layered_job(digit, flavour), dir.path() / "digit-sheet.pdf");
    // Every object and stream in the clear: the form's resources and its content both say /Im#1.
    const std::string written =
        folv::pdf::testing::run_tool("qpdf --qdf --object-streams=disable " + folv::pdf::testing::quote(digit_sheet) +
                                     " -")
            .output;
    EXPECT_NE(written.find("/Im#1 "), std::string::npos);
    EXPECT_NE(written.find("/Im#1 Do"), std::string::npos);
    EXPECT_EQ(written.find("#00"), std::string::npos);
  }
}

}  // namespace
}  // namespace folvane
