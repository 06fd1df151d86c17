/*
 * Checks the findings that validate_pdfx reports for a plan, a job and the paths of its inputs, in
 * their exact order. Small PDFs, pictures and an SVG are written into a scratch folder, and a
 * table of cases changes a default job, runs the validator and compares its findings, turned into
 * one line of text apiece, with the expected ones. The scratch files are shared by the cases,
 * while job, plan and source cache are made anew for each. A second test fills the cache
 * beforehand to prove that the validator takes its documents from there.
 */
#include "folv/sheet/pdfx/validator.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "folv/core/job.hpp"
#include "fixtures.hpp"
#include "image_fixtures.hpp"

namespace folv::sheet {
namespace {

using core::BleedMode;
using core::ColorMode;
using core::OutputProfile;
using core::PdfFlavour;

// One 100 × 100 page; `pages_extra` goes into the Pages node, `page_extra` into the page.
std::string one_page_pdf(const std::string& pages_extra, const std::string& page_extra, const std::string& content) {
  // The references go by position, counted from 1: catalog 1, Pages 2, page 3, content 4. Moving
  // an entry breaks the references of the others.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", fmt::format("<< /Type /Pages /Kids [3 0 R] /Count 1 {} >>", pages_extra),
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> /Contents 4 0 R {} >>",
                  page_extra),
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)};
  return pdf::testing::pdf_from_objects(objects);
}

// "E p1 k0 message": severity, page, kind and message of a finding; "-" for an absent field.
std::string shown(const plan::ValidationIssue& issue) {
  // The kind is printed as the number of its enumerator, so reordering that enum changes the
  // expected texts even though the validator behaves the same.
  return fmt::format("{} {} {} {}", issue.error ? "E" : "W", issue.page ? fmt::format("p{}", *issue.page) : "-",
                     issue.kind ? fmt::format("k{}", static_cast<int>(*issue.kind)) : "-", issue.message);
}

struct ValidatorCase {
  std::string name;
  // Runs after the defaults are set, so it can override them or replace the inputs altogether.
  std::function<void(core::Job&, plan::Plan&)> change;
  std::vector<std::string> paths;  // names in the scratch folder, parallel to the inputs
  // Expected findings as shown(); one ending in "…" matches by its beginning.
  std::vector<std::string> issues;
};

TEST(Validator, Findings) {
  pdf::testing::TempDir dir;
  pdf::testing::write_bytes(dir / "plain.pdf", one_page_pdf("", "", "0.5 g 0 0 10 10 re f"));
  pdf::testing::write_bytes(dir / "trim.pdf", one_page_pdf("/TrimBox [5 5 95 95]", "", ""));
  // The page dictionary then holds /Parent twice, first 2 0 R and then 7. Neither node has a
  // TrimBox, so the expected finding is the same as for plain.pdf.
  pdf::testing::write_bytes(dir / "orphan.pdf", one_page_pdf("", "/Parent 7", ""));  // Parent is no reference
  // Has a TrimBox on the page itself, so that auto bleed adds no finding and only the blue fill
  // set by "rg" can be reported.
  pdf::testing::write_bytes(dir / "rgb.pdf", one_page_pdf("", "/TrimBox [0 0 100 100]", "0 0 1 rg 0 0 10 10 re f"));

  // The message names a.pdf because it uses the input's filename, which the loop below sets, and
  // not the name of the file on disk.
  const std::string no_trim =
      "W - - a.pdf: no TrimBox found – bleed auto-detect will fall back to MediaBox, which may "
      "produce incorrect bleed. Add a TrimBox in the source PDF or switch to manual bleed.";
  const std::string x1a_intent =
      "W - k2 PDF/X-1a: colour mode is Pass-Through; ensure the output ICC profile is "
      "embedded as an OutputIntent.";
  const std::string x1a_rgb =
      "W - k0 PDF/X-1a: colour mode is Pass-Through. If any input contains RGB content, the "
      "output will not conform. Use Convert mode to ensure CMYK output.";
  const std::string rgb_found =
      "E p1 k0 a.pdf page 1: contains RGB colour content. PDF/X-1a requires CMYK and spot colours only.";
  // Pictures get a longer message than PDF pages, with the advice to convert. The name is a
  // parameter because the picture case names its inputs itself.
  const auto picture_rgb = [](std::string_view name) {
    return fmt::format(
        "E p1 k0 {} page 1: contains RGB colour content. PDF/X-1a requires CMYK and spot colours only; convert this "
        "input to the output profile.",
        name);
  };
  testing::write_png(dir / "rgb.png", testing::PngKind::Rgb, 2, 2, {10, 20, 30});
  testing::write_jpeg(dir / "grey.jpg", testing::JpegKind::Grey, 2, 2, {128});
  testing::write_jpeg(dir / "rgb.jpg", testing::JpegKind::Progressive, 2, 2, {10, 20, 30});
  pdf::testing::write_bytes(dir / "d.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>)");
  const std::string short_bleed =
      "W - k3 PDF/X-4: bleed is set to less than 3 mm on at least one side. Prepress "
      "standard requires ≥ 3 mm bleed.";
  // The returned function is called long after this one has ended, so it must hold copies of the
  // flavour and mode; capturing by reference would leave them dangling.
  const auto flavour = [](PdfFlavour f, ColorMode mode = ColorMode::Convert) {
    return [=](core::Job& job, plan::Plan&) {
      job.color.flavour = f;
      job.color.mode = mode;
    };
  };
  const auto auto_bleed = [](PdfFlavour f) {
    return [=](core::Job& job, plan::Plan&) {
      job.color.flavour = f;
      job.bleed.mode = BleedMode::AutoFromTrimBleedBox;
    };
  };
  // 3 mm is 3 × 72 / 25.4 = 8.503937007874017 pt. Three sides are set to exactly that, so the
  // fourth alone decides: 8.5 pt is about 2.9986 mm and is reported, the exact value is not.
  const auto symmetric = [](double left) {
    return [=](core::Job& job, plan::Plan&) {
      job.color.flavour = PdfFlavour::PdfX4;
      job.bleed.mode = BleedMode::Symmetric;
      job.bleed.manual = {8.503937007874017, 8.503937007874017, 8.503937007874017, left};
    };
  };
  const std::vector<ValidatorCase> cases = {
      {"plain PDF: only the TrimBox step", auto_bleed(PdfFlavour::Pdf17), {"plain.pdf"}, {no_trim}},
      {"TrimBox on the parent", auto_bleed(PdfFlavour::PdfX4), {"trim.pdf"}, {}},
      {"Parent that is no reference", auto_bleed(PdfFlavour::Pdf17), {"orphan.pdf"}, {no_trim}},
      {"manual bleed skips the TrimBox step", flavour(PdfFlavour::Pdf17), {"plain.pdf"}, {}},
      {"unreadable file",
       auto_bleed(PdfFlavour::PdfX4),
       {"gone.pdf"},
       {"E - - Could not inspect a.pdf for a TrimBox: pdf: …",
        "E - - Could not inspect a.pdf for PDF/X compliance: …"}},
      {"no paths: no file checks",
       [](core::Job& job, plan::Plan& plan) {
         // Flavour and bleed mode would both call for file checks, so a single finding shows that
         // an empty path list turns them off.
         job.color.flavour = PdfFlavour::PdfX4;
         job.bleed.mode = BleedMode::AutoFromTrimBleedBox;
         plan.total_pages_used = 0;
       },
       {},
       {"E - - Plan has no source pages assigned."}},
      {"an image input counts for the path position",
       [](core::Job& job, plan::Plan&) {
         // The one path belongs to position 0, the PNG, which leaves b.pdf at position 1 without
         // any. If pictures were skipped when counting, b.pdf would be matched with trim.pdf and
         // nothing would be reported.
         job.color.flavour = PdfFlavour::PdfX4;
         job.bleed.mode = BleedMode::AutoFromTrimBleedBox;
         job.inputs[0].kind = core::InputKind::Png;
         job.inputs.push_back(job.inputs[0]);
         job.inputs[1].kind = core::InputKind::Pdf;
         job.inputs[1].filename = "b.pdf";
       },
       {"trim.pdf"},
       {"E - - No file path was resolved for b.pdf; its TrimBox cannot be checked.",
        "E - - No file path was resolved for b.pdf; PDF/X compliance cannot be checked."}},
      {"X-1a pass-through with RGB content",
       flavour(PdfFlavour::PdfX1a, ColorMode::PassThrough),
       {"rgb.pdf"},
       {x1a_intent, rgb_found, x1a_rgb}},
      {"RGB output profile: no RGB check",
       [](core::Job& job, plan::Plan&) {
         // This replaces the whole colour block, so the flavour has to be set after it. The two
         // general pass-through warnings remain; only the finding from the page content goes away.
         job.color = {.mode = ColorMode::PassThrough, .output_profile = OutputProfile::Srgb};
         job.color.flavour = PdfFlavour::PdfX1a;
       },
       {"rgb.pdf"},
       {x1a_intent, x1a_rgb}},
      {"per input, not converted",
       [](core::Job& job, plan::Plan&) {
         job.color.flavour = PdfFlavour::PdfX1a;
         job.color.mode = ColorMode::PerInput;
         // The next case leaves this flag at its default and expects no finding. Neither case
         // expects the two general warnings, which come with pass-through for the whole job.
         job.inputs[0].color_convert = false;
       },
       {"rgb.pdf"},
       {rgb_found}},
      {"per input, converted", flavour(PdfFlavour::PdfX1a, ColorMode::PerInput), {"rgb.pdf"}, {}},
      {"converted", flavour(PdfFlavour::PdfX1a), {"rgb.pdf"}, {}},
      {"X-1a pass-through: pictures in RGB are refused, grey ones pass",
       [](core::Job& job, plan::Plan&) {
         job.color.flavour = PdfFlavour::PdfX1a;
         job.color.mode = ColorMode::PassThrough;
         const std::pair<const char*, core::InputKind> inputs[] = {{"rgb.png", core::InputKind::Png},
                                                                   {"grey.jpg", core::InputKind::Jpg},
                                                                   {"rgb.jpg", core::InputKind::Jpg},
                                                                   {"d.svg", core::InputKind::Svg}};
         // Removes the default a.pdf, so that the inputs line up one to one with the four paths.
         // The findings then follow input order, with nothing for grey.jpg.
         job.inputs.clear();
         for (const auto& [name, kind] : inputs) job.inputs.push_back(core::Input{.filename = name, .kind = kind});
       },
       {"rgb.png", "grey.jpg", "rgb.jpg", "d.svg"},
       {x1a_intent, picture_rgb("rgb.png"), picture_rgb("rgb.jpg"), picture_rgb("d.svg"), x1a_rgb}},
      {"X-1a: converted pictures pass",
       [](core::Job& job, plan::Plan&) {
         job.color.flavour = PdfFlavour::PdfX1a;
         job.inputs = {core::Input{.filename = "rgb.png", .kind = core::InputKind::Png},
                       core::Input{.filename = "d.svg", .kind = core::InputKind::Svg}};
       },
       {"rgb.png", "d.svg"},
       {}},
      {"bleed just under 3 mm", symmetric(8.5), {"trim.pdf"}, {short_bleed}},
      {"bleed of 3 mm", symmetric(8.503937007874017), {"trim.pdf"}, {}},
  };
  for (const ValidatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::Job job;
    // A manual mode by default keeps the TrimBox step out of the cases that do not ask for it.
    job.bleed.mode = BleedMode::PerSide;
    job.color.output_profile = OutputProfile::CoatedFogra39;
    core::Input input;
    input.filename = "a.pdf";
    input.pages = 1;
    job.inputs.push_back(input);
    plan::Plan plan;
    // Zero here would add the finding about missing source pages to each case that leaves it
    // alone.
    plan.total_pages_used = 1;
    c.change(job, plan);
    std::vector<std::filesystem::path> paths;
    for (const std::string& name : c.paths) paths.push_back(dir / name);

    // A new cache for each case, so that no document read by an earlier one can hide a read.
    pdf::SourceCache sources;
    std::vector<std::string> got;
    const ValidationIssues issues = validate_pdfx(plan, job, paths, sources);
    for (const plan::ValidationIssue& issue : issues.issues()) got.push_back(shown(issue));
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
    // The message lists what was found.
    ASSERT_EQ(got.size(), c.issues.size()) << fmt::format("{}", fmt::join(got, "\n"));
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string& want = c.issues[i];
      if (want.ends_with("…")) {
        // The ellipsis takes three bytes in UTF-8, so its own size is cut off rather than one
        // character.
        EXPECT_TRUE(got[i].starts_with(want.substr(0, want.size() - std::string_view("…").size()))) << got[i];
      } else {
        EXPECT_EQ(got[i], want);
      }
    }
  }
}

// The TrimBox step and the scan read each input through the caller's cache: a document
// already there is used as it is.
TEST(Validator, ReadsInputsThroughTheCallersCache) {
  pdf::testing::TempDir dir;
  const auto plain = dir / "plain.pdf";
  const auto rgb = dir / "rgb.pdf";
  pdf::testing::write_bytes(plain, one_page_pdf("", "", "0.5 g 0 0 10 10 re f"));
  pdf::testing::write_bytes(rgb, one_page_pdf("", "/TrimBox [0 0 100 100]", "0 0 1 rg 0 0 10 10 re f"));
  core::Job job;
  job.color = {.mode = ColorMode::PassThrough, .output_profile = OutputProfile::CoatedFogra39};
  job.color.flavour = PdfFlavour::PdfX1a;
  job.bleed.mode = BleedMode::AutoFromTrimBleedBox;
  core::Input input;
  input.filename = "a.pdf";
  // Both inputs are called a.pdf, so the messages cannot tell them apart; the checks below rely on
  // their order and text.
  job.inputs = {input, input};
  plan::Plan plan;
  plan.total_pages_used = 2;

  pdf::SourceCache sources;
  ASSERT_TRUE(pdf::source_document(sources, rgb));
  // The RGB document stands in for plain.pdf, which is never read.
  sources.emplace(pdf::SourceKey{plain, 0}, sources.at(pdf::SourceKey{rgb, 0}));
  // If the validator opened this path after all, it would fail on it and the number of findings
  // would change.
  pdf::testing::write_bytes(plain, "not a PDF");
  // late.pdf is never written, so both the TrimBox step and the scan fail on the second input.
  const auto issues = validate_pdfx(plan, job, {plain, dir / "late.pdf"}, sources);
  std::vector<std::string> got;
  for (const plan::ValidationIssue& issue : issues.issues()) got.push_back(shown(issue));
  // Going by the order in the test above, these are the TrimBox failure for late.pdf, the output
  // intent warning, the RGB finding from the cached document, the scan failure for late.pdf and
  // the pass-through warning.
  ASSERT_EQ(got.size(), 5u) << fmt::format("{}", fmt::join(got, "\n"));
  EXPECT_TRUE(got[0].starts_with("E - - Could not inspect a.pdf for a TrimBox: pdf: cannot open PDF")) << got[0];
  EXPECT_TRUE(got[2].starts_with("E p1 k0 a.pdf page 1: contains RGB colour content")) << got[2];

  // A failed read leaves nothing behind.
  EXPECT_EQ(sources.size(), 2u);
}

}  // namespace
}  // namespace folv::sheet
