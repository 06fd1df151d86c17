#include "folvane/export/preflight.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deflate_bomb.hpp"
#include "export/pipeline_fixtures.hpp"
#include "filter_bombs.hpp"
#include "folv/color/icc_dir.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/sheet/pdfx/validator.hpp"
#include "folvane/export/embed_stage.hpp"
#include "folvane/export/run_export.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
using core::ColorMode;
using core::OutputProfile;
using core::PdfFlavour;

struct InkCase {
  std::string name;
  OutputProfile profile;
  std::optional<std::uint32_t> limit;
  PdfFlavour flavour;
  ColorMode mode;
  std::vector<bool> converts;  // color_convert of each input
  std::optional<PipelineCode> code;
  std::string message;
};

TEST(CheckInkLimit, Table) {
  const auto cmyk = OutputProfile::CoatedFogra39;
  const auto srgb = OutputProfile::Srgb;
  const auto pdf = PdfFlavour::Pdf17;
  const auto x1a = PdfFlavour::PdfX1a;
  const std::string needs_convert = "The ink limit only applies to converted colours, but no input is converted";
  const std::vector<InkCase> cases = {
      {"400 passes", cmyk, 400, pdf, ColorMode::Convert, {true}, {}, ""},
      {"converting with no inputs", cmyk, 300, pdf, ColorMode::Convert, {}, {}, ""},
      {"401 is out of range",
       cmyk,
       401,
       pdf,
       ColorMode::Convert,
       {true},
       PipelineCode::ColorTacRange,
       "The ink limit 401% is outside 0 to 400%"},
      {"401 with an RGB profile",
       srgb,
       401,
       x1a,
       ColorMode::Convert,
       {true},
       PipelineCode::ColorTacRange,
       "The ink limit 401% is outside 0 to 400%"},
      {"0 counts as a limit",
       OutputProfile::AdobeRgb,
       0,
       pdf,
       ColorMode::Convert,
       {true},
       PipelineCode::ColorTacRgb,
       "The ink limit needs a CMYK output profile, but adobe-rgb is an RGB profile"},
      {"ink limit before the X-1a rule",
       srgb,
       300,
       x1a,
       ColorMode::Convert,
       {true},
       PipelineCode::ColorTacRgb,
       "The ink limit needs a CMYK output profile, but srgb is an RGB profile"},
      {"X-1a with an RGB profile",
       OutputProfile::GenericRgb,
       {},
       x1a,
       ColorMode::Convert,
       {true},
       PipelineCode::PdfxRgbProfile,
       "PDF/X-1a needs a CMYK output profile, but generic-rgb is an RGB profile"},
      {"RGB profile without X-1a", srgb, {}, PdfFlavour::PdfX4, ColorMode::PassThrough, {}, {}, ""},
      {"pass-through", cmyk, 0, pdf, ColorMode::PassThrough, {true}, PipelineCode::ColorTacNeedsConvert, needs_convert},
      {"per input, none converted",
       cmyk,
       300,
       pdf,
       ColorMode::PerInput,
       {false, false},
       PipelineCode::ColorTacNeedsConvert,
       needs_convert},
      {"per input, no inputs",
       OutputProfile::GenericCmyk,
       300,
       pdf,
       ColorMode::PerInput,
       {},
       PipelineCode::ColorTacNeedsConvert,
       needs_convert},
      {"per input, one converted", cmyk, 300, pdf, ColorMode::PerInput, {false, true}, {}, ""},
      {"no limit, pass-through", cmyk, {}, x1a, ColorMode::PassThrough, {false}, {}, ""},
  };
  for (const InkCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::Job job;
    job.color.output_profile = c.profile;
    job.color.tac_limit_pct = c.limit;
    job.color.flavour = c.flavour;
    job.color.mode = c.mode;
    for (bool convert : c.converts) {
      core::Input input;
      input.color_convert = convert;
      job.inputs.push_back(input);
    }
    auto checked = check_ink_limit(job);
    if (!c.code) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), PipelineError(*c.code, c.message));
  }
}

struct PreflightFixture : ::testing::Test {
  PreflightFixture() {
    input = testing::write_input_pdf(dir.path() / "in.pdf", 4);
    job = testing::nup_job(input, 4, 2, 2);
    job.color.output_profile = OutputProfile::Srgb;
    plan.base_plan.total_pages_used = 4;
  }
  std::expected<void, PipelineError> preflight(PdfFlavour flavour) {
    job.color.flavour = flavour;
    folv::pdf::SourceCache sources;
    return preflight_export(job, plan, sources);
  }

  testing::TempDir dir;
  std::filesystem::path input;
  core::Job job;
  PlanOutput plan;
};

TEST_F(PreflightFixture, PlainPdfIsNotValidated) {
  // The validator would refuse a plan without pages.
  plan.base_plan.total_pages_used = 0;
  EXPECT_TRUE(preflight(PdfFlavour::Pdf17).has_value());
  EXPECT_EQ(preflight(PdfFlavour::PdfX4).error().code(), PipelineCode::PdfxValidation);
}

TEST_F(PreflightFixture, WarningsAloneDoNotStopTheExport) {
  // Pass-through under PDF/X-4 warns about the output intent; the input has no RGB content.
  auto checked = preflight(PdfFlavour::PdfX4);
  EXPECT_TRUE(checked.has_value()) << checked.error().message();
}

TEST_F(PreflightFixture, ValidatorErrorsAreCountedAndJoined) {
  plan.base_plan.total_pages_used = 0;
  EXPECT_EQ(preflight(PdfFlavour::PdfX4).error(),
            PipelineError(PipelineCode::PdfxValidation,
                          "PDF/X preflight failed (1 issue): Plan has no source pages assigned."));

  job.inputs[0].stored_path = (dir.path() / "gone.pdf").string();
  auto checked = preflight(PdfFlavour::PdfX4);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().code(), PipelineCode::PdfxValidation);
  EXPECT_TRUE(checked.error().message().starts_with(
      "PDF/X preflight failed (2 issues): Plan has no source pages assigned.; Could not inspect in.pdf for PDF/X "
      "compliance: "))
      << checked.error().message();
}

// A cancel stops the PDF/X scan of a 10,000-page job mid-way: the run ends within a
// second as cancelled, not failed, and so does the export around it, whose cancel is its
// outcome whatever the preflight would have found.
TEST(PreflightCancel, TheScanOfTenThousandPagesStopsWithinASecond) {
  using Clock = std::chrono::steady_clock;
  testing::TempDir dir;
  const auto input = testing::write_input_pdf(dir.path() / "in.pdf", 10'000, 256);
  core::Job job = testing::nup_job(input, 10'000, 1, 1);
  job.color.flavour = PdfFlavour::PdfX4;
  job.color.output_profile = OutputProfile::GenericCmyk;
  {
    PlanOutput plan;
    plan.base_plan.total_pages_used = 10'000;
    PreflightRun run(job, plan);
    const auto cancelled_at = Clock::now();
    run.cancel();
    const auto finished = run.finish();
    EXPECT_LT(Clock::now() - cancelled_at, std::chrono::seconds(1));
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(finished.error(), PipelineError::cancelled());
    EXPECT_FALSE(run.failed());
  }
  std::filesystem::create_directory(dir.path() / "out");
  ExportRequest request{.job = job, .output_path = dir.path() / "out" / "book.pdf"};
  testing::RecordingSink sink;
  std::optional<Clock::time_point> cancelled_at;
  sink.on_event = [&](const std::string& event) {
    if (event == "ready 1 Front") {
      cancelled_at = Clock::now();
      sink.cancel();
    }
  };
  auto outcome = run_export(sink, core::Ulid{1, 2}, request);
  ASSERT_TRUE(cancelled_at.has_value()) << (outcome ? "written" : outcome.error().message());
  EXPECT_LT(Clock::now() - *cancelled_at, std::chrono::seconds(1));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), PipelineError::cancelled());
  EXPECT_TRUE(testing::folder_names(dir.path() / "out").empty());
}

// A cancel that comes while the preflight reads a damaged file, which the parser must
// repair, stops the read there: the preflight ends as cancelled and keeps no document.
TEST(PreflightCancel, ACancelDuringTheReadOfADamagedFileStopsIt) {
  testing::TempDir dir;
  const auto input = testing::write_input_pdf(dir.path() / "damaged.pdf", 2'000);
  std::string bytes = input_fixtures::read_bytes(input);
  bytes.resize(bytes.rfind("xref"));
  input_fixtures::write_bytes(input, bytes);
  core::Job job = testing::nup_job(input, 2'000, 1, 1);
  job.color.flavour = PdfFlavour::PdfX4;
  job.color.output_profile = OutputProfile::GenericCmyk;
  PlanOutput plan;
  plan.base_plan.total_pages_used = 2'000;
  // The first ask comes before the file is opened, the others while it is read.
  int asked = 0;
  folv::pdf::SourceCache sources;
  const auto checked = preflight_export(job, plan, sources, [&] { return ++asked > 1; });
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), PipelineError::cancelled());
  EXPECT_TRUE(sources.empty());
}

// `pages` pages sharing one resources dictionary whose font has no font file.
std::filesystem::path write_unembedded_font_pdf(const std::filesystem::path& path, std::uint32_t pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Font << /F1 4 0 R >> >>",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                      "<< /Length 21 >>\nstream\nBT /F1 9 Tf (a) Tj ET\nendstream"};
  std::string kids;
  for (std::uint32_t i = 0; i < pages; ++i) {
    kids += fmt::format("{} 0 R ", objects.size() + 1);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 3 0 R /Contents 5 0 R >>");
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  input_fixtures::write_bytes(path, input_fixtures::pdf_from_objects(objects));
  return path;
}

// Ten thousand pages with the same unembedded font make one short error that names the
// first pages and counts the others; the warnings are logged as few lines.
TEST(PreflightMessage, TenThousandFaultyPagesMakeAShortError) {
  testing::TempDir dir;
  const auto input = write_unembedded_font_pdf(dir.path() / "fonts.pdf", 10'000);
  core::Job job = testing::nup_job(input, 10'000, 1, 1);
  job.color.flavour = PdfFlavour::PdfX4;
  job.color.output_profile = OutputProfile::GenericCmyk;
  PlanOutput plan;
  plan.base_plan.total_pages_used = 10'000;
  folv::pdf::SourceCache sources;
  const auto checked = preflight_export(job, plan, sources);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().code(), PipelineCode::PdfxValidation);
  const std::string& message = checked.error().message();
  EXPECT_LT(message.size(), std::size_t{64} << 10);
  EXPECT_TRUE(
      message.starts_with("PDF/X preflight failed (10000 issues): fonts.pdf page 1: font \"Helvetica\" is "
                          "not embedded"))
      << message.substr(0, 200);
  EXPECT_NE(message.find("fonts.pdf page 20: font"), std::string::npos);
  EXPECT_EQ(message.find("fonts.pdf page 21: font"), std::string::npos);
  EXPECT_TRUE(message.ends_with("; \u2026 and 9,980 more pages with font \"Helvetica\" not embedded"))
      << message.substr(message.size() - 200);
}

// The check scans each page it reads for a form, and the preflight then reads the pages
// the plan leaves out: the pages of both are named, in page order.
TEST(PreflightPages, TheCheckScansThePlacedPagesAndThePreflightTheOthers) {
  testing::TempDir dir;
  const auto input = write_unembedded_font_pdf(dir.path() / "fonts.pdf", 4);
  core::Job job = testing::nup_job(input, 4, 1, 1);
  job.inputs[0].page_range = "2-3";
  job.color.flavour = PdfFlavour::PdfX4;
  job.color.output_profile = OutputProfile::GenericCmyk;

  auto planned = plan_export(job, {});
  ASSERT_TRUE(planned.has_value()) << planned.error().message();
  const EmbedOptions options{.pdfx_pages = std::make_shared<folv::sheet::PdfxPageRecord>()};
  PageForms forms(job, folv::color::icc_dir(), options);
  ASSERT_TRUE(forms.check(planned->base_plan, SilentProgress(), [](auto, auto) {}));
  const bool rgb = folv::sheet::checks_rgb(job.color, job.inputs[0]);
  for (std::uint32_t page = 1; page <= 4; ++page) {
    EXPECT_EQ(options.pdfx_pages->contains(input, rgb, page), page == 2 || page == 3) << page;
  }
  EXPECT_TRUE(options.pdfx_pages->failed());

  std::filesystem::create_directory(dir.path() / "out");
  const ExportRequest request{.job = job, .output_path = dir.path() / "out" / "book.pdf"};
  testing::RecordingSink sink;
  const auto outcome = run_export(sink, core::Ulid{1, 4}, request);
  ASSERT_FALSE(outcome.has_value());
  std::string expected = "PDF/X preflight failed (4 issues): ";
  for (int page = 1; page <= 4; ++page) {
    if (page > 1) expected += "; ";
    expected += fmt::format(
        "fonts.pdf page {}: font \"Helvetica\" is not embedded: its font file is missing or not "
        "a stream with content. PDF/X requires all fonts to be embedded.",
        page);
  }
  EXPECT_EQ(outcome.error(), PipelineError(PipelineCode::PdfxValidation, expected));
  EXPECT_TRUE(testing::folder_names(dir.path() / "out").empty());
}

// One page of 100 × 100 pt drawing `content` and the form /Fm0 of `form` (its dictionary's
// entries and its stored bytes).
std::filesystem::path write_bomb_pdf(const std::filesystem::path& path, std::string_view content,
                                     std::string_view form_entries, std::string_view form) {
  input_fixtures::write_bytes(
      path,
      input_fixtures::pdf_from_objects(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Fm0 5 0 R >> >> "
           "/Contents 4 0 R >>",
           fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
           fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] {} /Length {} >>\nstream\n{}\nendstream",
                       form_entries, form.size(), form)}));
  return path;
}

// Each export, converted to CMYK under a decode budget of 64 MiB that its check, write and
// preflight share, ends with the budget's error and writes nothing; every byte it took is
// back. The bombs: a form whose content inflates to 128 MiB from a few kilobytes; an inline
// image whose samples inflate to 192 MiB; a form of 30 MiB (one that decodes within the
// budget: from 32 MiB its buffer doubles past it) whose colours, rewritten while it is held
// decoded, need as much again, as PDF 1.7, which has no PDF/X scan to read the form a
// second time and meet the budget first.
TEST(ExportDecodeBudget, BombsEndTheExportWithTheBudgetsError) {
  testing::TempDir dir;
  const std::string spaces =
      *folv::pdf::flate_encode(*folv::pdf::flate_encode(std::string(std::size_t{128} << 20, ' ')));
  const std::string samples = *folv::pdf::flate_encode(std::string(std::size_t{192} << 20, '\0'));
  std::string samples_hex;
  for (unsigned char c : samples) samples_hex += fmt::format("{:02X}", c);
  std::string colours;
  while (colours.size() < (std::size_t{30} << 20)) colours += "0.5 0 0 rg 0 0 1 1 re f\n";
  const std::string packed = *folv::pdf::flate_encode(colours);
  const std::vector<std::pair<std::filesystem::path, PdfFlavour>> bombs = {
      {write_bomb_pdf(dir.path() / "form.pdf", "/Fm0 Do", "/Filter [/FlateDecode /FlateDecode]", spaces),
       PdfFlavour::PdfX1a},
      {write_bomb_pdf(
           dir.path() / "inline.pdf",
           fmt::format("q 100 0 0 100 0 0 cm BI /W 8192 /H 8192 /CS /RGB /BPC 8 /F [/AHx /Fl] ID {}> EI Q", samples_hex),
           "", ""),
       PdfFlavour::PdfX1a},
      {write_bomb_pdf(dir.path() / "colours.pdf", "/Fm0 Do", "/Filter /FlateDecode", packed), PdfFlavour::Pdf17},
  };
  std::filesystem::create_directory(dir.path() / "out");
  for (const auto& [input, flavour] : bombs) {
    core::Job job = testing::nup_job(input, 1, 1, 1);
    job.color.flavour = flavour;
    job.color.mode = ColorMode::Convert;
    job.color.output_profile = OutputProfile::GenericCmyk;
    const ExportRequest request{.job = job, .output_path = dir.path() / "out" / "bomb-x1a.pdf"};
    EmbedOptions embed;
    embed.decode_budget = std::make_shared<folv::pdf::DecodeBudget>(std::uint64_t{64} << 20);
    testing::RecordingSink sink;
    const auto outcome = run_export(sink, core::Ulid{1, 3}, request, embed);
    ASSERT_FALSE(outcome.has_value()) << input;
    EXPECT_NE(outcome.error().message().find("decoded data exceeds the 64 MiB that one export's streams may hold at "
                                             "once"),
              std::string::npos)
        << input << ": " << outcome.error().message();
    EXPECT_TRUE(testing::folder_names(dir.path() / "out").empty()) << input;
    EXPECT_EQ(embed.decode_budget->left(), embed.decode_budget->capacity()) << input;
  }
}

// A peak of the process from /proc: "VmHWM:" of its resident memory, "VmPeak:" of its
// address space.
std::uint64_t peak_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::stoull(line.substr(key.size())) * 1024;
  }
  return 0;
}

// A bomb of the test below, and whether it is exported behind the proof overview (else as
// PDF/X-1a converted to CMYK).
struct FullSizeBomb {
  std::filesystem::path path;
  bool proof = false;
};

// A page drawing a form whose content inflates to 1908 MiB of spaces from 2 MB; pages
// whose own content decodes to 1100 MiB through Flate twice, to 2 GiB through Flate and
// RunLength, LZW, or Flate and LZW; and pages drawing an image of 1 × 1 whose data
// declares 65,535² pixels to the renderer's decoder, CCITT and JPX.
std::vector<FullSizeBomb> write_full_size_bombs(const std::filesystem::path& dir) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Fm0 5 0 R >> >> /Contents 4 0 "
      "R >>";
  const std::string draw = "<< /Length 8 >>\nstream\n/Fm0 Do\nendstream";
  const std::string blank = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 0 >>\nstream\n\nendstream";
  auto stream = [](std::string_view entries, const std::string& data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
  };
  std::vector<FullSizeBomb> bombs;
  auto write = [&](std::string_view name, std::string form, std::string content, std::vector<bool> proofs) {
    const std::filesystem::path path = dir / name;
    input_fixtures::write_bytes(path, input_fixtures::pdf_from_objects({catalog, pages, page, content, form}));
    for (bool proof : proofs) bombs.push_back({path, proof});
  };
  write("form-bomb.pdf",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter /FlateDecode",
               folv::pdf::testing::deflated_repeats(' ', 1908)),
        draw, {false, true});
  write("content-bomb.pdf", blank,
        stream("/Filter [/FlateDecode /FlateDecode]",
               *folv::pdf::flate_encode(folv::pdf::testing::deflated_repeats(' ', 1100))),
        {false});
  const std::string run_length = folv::pdf::testing::run_length_repeats(' ', std::uint64_t{2} << 30);
  write("run-length-bomb.pdf", blank,
        stream("/Filter [/FlateDecode /RunLengthDecode]", *folv::pdf::flate_encode(run_length)), {false, true});
  std::uint64_t size = 0;
  const std::string lzw = folv::pdf::testing::lzw_repeats(' ', std::uint64_t{2} << 30, size);
  write("lzw-bomb.pdf", blank, stream("/Filter /LZWDecode", lzw), {false, true});
  write("flate-lzw-bomb.pdf", blank, stream("/Filter [/FlateDecode /LZWDecode]", *folv::pdf::flate_encode(lzw)),
        {false, true});
  write("ccitt-bomb.pdf",
        stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray "
               "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 65535 /Rows 65535 >>",
               std::string(4800, '\0')),
        draw, {true});
  std::string jpx = "\xff\x4f\xff\x51";
  auto big_endian = [&](std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) jpx += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  big_endian(41, 2);
  big_endian(0, 2);
  for (std::uint32_t value : {65535u, 65535u, 0u, 0u, 65535u, 65535u, 0u, 0u}) big_endian(value, 4);
  big_endian(1, 2);
  big_endian(0x070101, 3);
  jpx += "\xff\xd9";
  write("jpx-bomb.pdf",
        stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
               "/Filter /JPXDecode",
               jpx),
        draw, {true});
  return bombs;
}

// Each bomb, exported with the export's own budget and the address space capped at 3 GiB
// in a process of its own, ends within 10 s of CPU time (wall time grows with the
// machine's load, the work does not) with the budget's error, its resident memory
// below 1 GiB: as PDF/X-1a converted to CMYK, or passed through behind the proof overview,
// whose renderer would otherwise decode the stream itself (and abort the process at the
// cap).
TEST(ExportDecodeBudget, FullSizeBombsEndWithTheBudgetsErrorInBoundedMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir dir;
  for (const auto& [input, proof] : write_full_size_bombs(dir.path())) {
    auto export_capped = [&] {
      const rlimit cap{std::uint64_t{3} << 30, std::uint64_t{3} << 30};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
      core::Job job = testing::nup_job(input, 1, 1, 1);
      if (proof) {
        // The proof overview's title needs a sheet of some height.
        job.sheet.width_pt = job.sheet.height_pt = 600;
      } else {
        job.color.flavour = PdfFlavour::PdfX1a;
        job.color.mode = ColorMode::Convert;
        job.color.output_profile = OutputProfile::GenericCmyk;
      }
      std::filesystem::create_directories(dir.path() / "out");
      const ExportRequest request{
          .job = job, .output_path = dir.path() / "out" / "bomb.pdf", .prepend_signature_overview = proof};
      testing::RecordingSink sink;
      const auto outcome = run_export(sink, core::Ulid{1, 3}, request);
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      const std::string message = outcome ? "done" : outcome.error().message();
      const std::uint64_t peak = peak_bytes("VmHWM:");
      std::fprintf(stderr, "%s after %.1f s of CPU time, peak %llu MiB resident, %llu MiB of address space: %s\n",
                   input.filename().c_str(), seconds, static_cast<unsigned long long>(peak >> 20),
                   static_cast<unsigned long long>(peak_bytes("VmPeak:") >> 20), message.c_str());
      const bool budget = message.find("decoded data exceeds the 1536 MiB that one export's streams may hold at once") !=
                          std::string::npos;
      std::_Exit(budget && seconds < 10 && peak < std::uint64_t{1} << 30 ? 0 : 1);
    };
    EXPECT_EXIT(export_capped(), ::testing::ExitedWithCode(0), "") << input << (proof ? " with proof" : "");
  }
}

}  // namespace
}  // namespace folvane
