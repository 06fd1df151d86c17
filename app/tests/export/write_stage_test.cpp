/*
 * Runs the export's write step on a small generated PDF and checks what comes out of it. The
 * `WriteStage` fixture builds an input, a job and a plan from that job; a test alters the job or
 * the plan and calls `write()`, which puts both into one request together with the fixture's
 * paths. Results are judged by reading the written pages back, by the events a sink recorded and
 * by the names left in the temporary folder. Because job and plan travel side by side, a test that
 * swaps the input has to plan again before writing. The loading of output profiles, the proof
 * pictures and the marked copy of the first sheet are also called directly, without a full write.
 */
#include "folvane/export/write_stage.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "export/pipeline_fixtures.hpp"
#include "folv/core/log.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/page_boxes.hpp"
#include "folv/pdf/source.hpp"
#include "folv/sheet/pdfx/pdfx_meta.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "required_tool.hpp"
#include "temp_dir.hpp"
#include "test_bin_dir.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
namespace pdf = folv::pdf;
namespace plan = folv::plan;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RecordingSink;
using ::testing::StartsWith;

// Given to two inputs at once in the failing page test, so that a lookup by this id has two
// possible answers.
const core::InputId kTwin{0, 3};

// "WxH" of every page of a written document.
std::vector<std::string> page_sizes(const fs::path& path) {
  pdf::SourceCache sources;
  auto document = pdf::source_document(sources, path);
  // The failure is returned as if it were a size, so a mismatch prints the reason and not just an
  // empty list.
  if (!document) return {"unreadable: " + document.error().message()};
  std::vector<std::string> sizes;
  for (const auto& [number, id] : (*document)->pages) {
    auto boxes = pdf::resolve_page_boxes((*document)->document, id, "page");
    // A visible box from 0 to 300 across and 0 to 150 up gives "300x150", whatever its origin. A
    // page whose boxes cannot be resolved still adds an entry, which keeps the list as long as the
    // document.
    sizes.push_back(
        boxes ? fmt::format("{}x{}", boxes->visible.x1 - boxes->visible.x0, boxes->visible.y1 - boxes->visible.y0)
              : "no boxes");
  }
  return sizes;
}

// The information dictionary of a written document.
pdf::Dictionary info_of(const fs::path& path) {
  pdf::SourceCache sources;
  auto document = pdf::source_document(sources, path);
  // An unreadable file gives an empty dictionary, the same as a file without information. Callers
  // therefore check that a key is there before they use its value.
  if (!document) return {};
  const pdf::Object* info = (*document)->document.trailer.get("Info");
  // PDF wants the trailer's Info entry to be an indirect reference, so a dictionary written in
  // place counts as missing.
  if (info == nullptr || !info->is_reference()) return {};
  auto dict = (*document)->document.dictionary(*info->as_reference());
  // Returned by value, because the source cache and the document end with this function.
  return dict ? **dict : pdf::Dictionary{};
}

// Member order matters here: `dir` comes first because the environment variable and both paths are
// initialised from it, and it is destroyed last, after everything that points into it.
struct WriteStage : ::testing::Test {
  WriteStage() {
    // Eight pages on a grid of 2 × 2 cells fill two sheets, the number that `plan()` insists on.
    input = testing::write_input_pdf(dir.path() / "in.pdf", 8);
    job = testing::nup_job(input, 8, 2, 2);
    // The folder starts empty, so a profile is found only after a test has put one there.
    fs::create_directory(icc);
    plan();
  }

  // Plans the job: two 200 × 200 sheets of four cells, fronts only.
  void plan() {
    // The assertions need a function returning void and cannot stand in the constructor. A fatal
    // failure here returns to the constructor, and GoogleTest then does not run the test body.
    auto built = build_plan(job);
    ASSERT_TRUE(built.has_value()) << built.error().message();
    planned = std::move(*built);
    // Tests index `sheets[0]` and `sheets[1]` without looking, which this makes valid.
    ASSERT_EQ(planned.plan.sheets.size(), 2u);
  }

  // A 300 × 150 cover sheet showing the first sheet's pages.
  void add_cover() {
    plan::CoverPlan cover;
    // A copy, so a test can spoil the cover's cells and leave the body sheet as it was.
    cover.sheet = planned.plan.sheets.front();
    // Keeps the cover apart from the body sheets, whose numbers start at 1.
    cover.sheet.index = 0;
    // The planned sheet has no back, and a cover needs content on both sides to give two pages.
    cover.sheet.back = cover.sheet.front;
    cover.media_size_pt = {300, 150};
    cover.trim_rect_pt = {0, 0, 300, 150};
    // Comes out as "3.000" in the cover file's information dictionary.
    cover.spine_mm = 3;
    planned.plan.cover = cover;
  }

  // Writes with the job and plan as they stand at the moment of the call, so changes made between
  // two calls take effect. The defaults ask for the body sheets alone.
  std::expected<void, PipelineError> write(ProgressSink& sink, CoverOutput cover = cover_output::NoCover{},
                                           bool overview = false, bool duplicate = false) {
    // Designated initialisers must follow the order in which the request declares its members.
    const WriteRequest request{.job = job,
                               .plan = planned,
                               .prepend_signature_overview = overview,
                               .duplicate_first_sheet_full_marks = duplicate,
                               .cover = std::move(cover),
                               .duplex_shift = {},
                               .partial_path = partial,
                               .icc_dir = icc};
    // The cache is passed by address and belongs to the fixture, so it outlives the call and
    // serves each write of a test.
    return write_export(request, sink, EmbedOptions{.cache = &cache});
  }

  testing::TempDir dir;
  // Moves the data folder into the temporary one, where the cancelling test looks for the cache as
  // "Folvane". The user's own data folder stays out of it.
  input_fixtures::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  fs::path input;
  fs::path icc = dir.path() / "icc";
  fs::path partial = dir.path() / "main.part";
  core::Job job;
  PlanOutput planned;
  ConvertedPageCache cache;
};

TEST(LoadOutputIntent, ReadsTheProfileFileNamedAfterItsIdentifier) {
  testing::TempDir dir;
  const std::vector<std::pair<core::OutputProfile, std::string>> profiles = {
      {core::OutputProfile::CoatedFogra27, "CoatedFOGRA27"},
      {core::OutputProfile::CoatedFogra39, "CoatedFOGRA39"},
      {core::OutputProfile::Gracol2006, "GRACoL2006_Coated1v2"},
      {core::OutputProfile::Gracol2013, "GRACoL2013_CRPC6"},
      {core::OutputProfile::Gracol2013Unc, "GRACoL2013UNC_CRPC3"},
      {core::OutputProfile::GenericCmyk, "GenericCMYK"},
      {core::OutputProfile::Srgb, "sRGB_IEC61966-2-1"},
      {core::OutputProfile::AdobeRgb, "AdobeRGB1998"},
      {core::OutputProfile::GenericRgb, "GenericRGB"},
  };
  for (const auto& [profile, identifier] : profiles) {
    // The length 7 is given because the text holds a zero byte: built from the pointer alone, the
    // string would end after "icc". The identifier at the end makes each file's bytes different.
    input_fixtures::write_bytes(dir.path() / (identifier + ".icc"), std::string("icc\0of ", 7) + identifier);
  }
  // Loading starts once all the files exist, so picking a neighbour's file shows up as wrong bytes
  // and not as a missing file.
  for (const auto& [profile, identifier] : profiles) {
    SCOPED_TRACE(identifier);
    auto intent = load_output_intent(profile, dir.path());
    ASSERT_TRUE(intent.has_value()) << intent.error().message();
    EXPECT_EQ(intent->identifier, identifier);
    EXPECT_EQ(*intent->icc, std::string("icc\0of ", 7) + identifier);
  }
}

TEST(LoadOutputIntent, AnUnreadableProfileIsAnOutputIntentError) {
  testing::TempDir dir;
  // A folder with the profile's name passes an existence test but cannot be read as a file. It
  // gives the second system error, beside the plain missing file.
  fs::create_directory(dir.path() / "GenericCMYK.icc");
  const fs::path missing = dir.path() / "CoatedFOGRA39.icc";
  const fs::path folder = dir.path() / "GenericCMYK.icc";
  EXPECT_EQ(load_output_intent(core::OutputProfile::CoatedFogra39, dir.path()).error(),
            PipelineError(PipelineCode::OutputIntentError,
                          fmt::format("Output colour profile failed: cannot read {}: No such file or directory",
                                      missing.string())));
  EXPECT_EQ(
      load_output_intent(core::OutputProfile::GenericCmyk, dir.path()).error(),
      PipelineError(PipelineCode::OutputIntentError,
                    fmt::format("Output colour profile failed: cannot read {}: Is a directory", folder.string())));
}

TEST(LoadOutputIntent, AMissingLicensedProfileSaysWhereTheUserPutsIt) {
  testing::TempDir dir;
  const fs::path missing = dir.path() / "GRACoL2013_CRPC6.icc";
  // The whole message is compared, because the hint has to name the file, the folder that was
  // searched and the variable that changes it. The FOGRA39 message in the test before ends right
  // after the system's reason, so this hint is not added for every profile.
  EXPECT_EQ(load_output_intent(core::OutputProfile::Gracol2013, dir.path()).error().message(),
            fmt::format("Output colour profile failed: cannot read {}: No such file or directory "
                        "(GRACoL2013_CRPC6.icc is not included with Folvane: put your licensed copy of it into {}, "
                        "or name another folder in FOLVANE_ICC_DIR)",
                        missing.string(), dir.path().string()));
}

// A flavour that needs an output intent must fail before anything is written, while PDF 1.7 with
// its colours passed through never misses the file. The last case shows that the PDF/X-4 failure
// comes from the missing profile and not from the flavour.
TEST_F(WriteStage, OnlyPdf17PassedThroughDoesWithoutTheProfileFile) {
  struct Case {
    std::string name;
    core::PdfFlavour flavour;
    bool profile_present;
    bool written;
  };
  for (const Case& c :
       {Case{"PDF 1.7", core::PdfFlavour::Pdf17, false, true}, Case{"PDF/X-4", core::PdfFlavour::PdfX4, false, false},
        Case{"PDF/X-1a", core::PdfFlavour::PdfX1a, false, false},
        Case{"PDF/X-4 with its profile", core::PdfFlavour::PdfX4, true, true}}) {
    SCOPED_TRACE(c.name);
    // Cases share the fixture, so a profile left by one would let the next succeed for the wrong
    // reason.
    fs::remove_all(icc);
    fs::create_directory(icc);
    if (c.profile_present) {
      // An ICC header is 128 bytes long and names its data colour space in bytes 16 to 19. The
      // other bytes stay zero.
      std::string header(128, '\0');
      header.replace(16, 4, "CMYK");
      input_fixtures::write_bytes(icc / "CoatedFOGRA39.icc", header);
    }
    // The first case leaves a written file here. Without this the PDF/X-4 case after it would find
    // that file and seem to have written one.
    fs::remove(partial);
    job.color.flavour = c.flavour;
    RecordingSink sink;
    auto written = write(sink);
    EXPECT_EQ(written.has_value(), c.written) << (written ? "" : written.error().message());
    EXPECT_EQ(fs::exists(partial), c.written);
    // A successful result holds no error, so the checks below must not run on it.
    if (c.written) continue;
    EXPECT_EQ(written.error().code(), PipelineCode::OutputIntentError);
    EXPECT_THAT(written.error().message(), StartsWith("Output colour profile failed: cannot read "));
    // Nothing was appended before the failure.
    EXPECT_THAT(sink.events, IsEmpty());
  }
}

// The request and the plan disagree, which is found before any page is made: there is no event, no
// partial file and no cover file.
TEST_F(WriteStage, ACoverOutputNeedsACoverInThePlan) {
  for (const CoverOutput& cover :
       {CoverOutput(cover_output::InMainFile{}), CoverOutput(cover_output::SeparateFile{dir.path() / "cover.part"})}) {
    RecordingSink sink;
    auto written = write(sink, cover);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(),
              PipelineError(PipelineCode::CoverError, "A cover output was requested but the plan has no cover"));
    EXPECT_THAT(sink.events, IsEmpty());
    EXPECT_THAT(testing::folder_names(dir.path()), ElementsAre("icc", "in.pdf"));
  }
}

TEST_F(WriteStage, ASeparateCoverFileHoldsExactlyTheCoverPages) {
  add_cover();
  // With a back on the second sheet the body has three sides, and the duplicated first sheet makes
  // four pages.
  planned.plan.sheets[1].back = planned.plan.sheets[1].front;
  const fs::path cover_partial = dir.path() / "cover.part";

  RecordingSink separate_sink;
  auto written = write(separate_sink, cover_output::SeparateFile{cover_partial}, false, true);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_THAT(page_sizes(cover_partial), ElementsAre("300x150", "300x150"));
  // The duplicated first sheet, then sheet 1 and both sides of sheet 2.
  EXPECT_THAT(page_sizes(partial), ElementsAre("200x200", "200x200", "200x200", "200x200"));
  // Progress counts sheets, not pages: the cover, the duplicate, sheet 1 and sheet 2 make four
  // steps of 25 percent. The first two bring no "ready" event, and sheet 2 reports both its sides
  // after its single step.
  EXPECT_THAT(separate_sink.events, ElementsAre("progress 1/4 25", "progress 2/4 50", "progress 3/4 75",
                                                "ready 1 Front", "progress 4/4 100", "ready 2 Front", "ready 2 Back"));
  // Each file its own title; the cover's carries the spine width.
  const pdf::Dictionary body_info = info_of(partial);
  const pdf::Dictionary cover_info = info_of(cover_partial);
  ASSERT_TRUE(body_info.contains("Title") && cover_info.contains("Title"));
  // The dash is outside ASCII, so the expected title is built with the library's own text string
  // encoding and not compared as plain bytes.
  EXPECT_EQ(*body_info.get("Title"), folv::sheet::pdf_text_string("Test job \u2013 body"));
  EXPECT_EQ(*cover_info.get("Title"), folv::sheet::pdf_text_string("Test job \u2013 cover"));
  EXPECT_FALSE(body_info.contains("SpineWidthMm"));
  ASSERT_TRUE(cover_info.contains("SpineWidthMm"));
  EXPECT_EQ(*cover_info.get("SpineWidthMm"), pdf::Object::string("3.000"));
  // Both files of one export carry the same moment.
  EXPECT_EQ(*cover_info.get("CreationDate"), *body_info.get("CreationDate"));
  EXPECT_THAT(testing::folder_names(dir.path()), ElementsAre("cover.part", "icc", "in.pdf", "main.part"));

  // In the main file the two cover pages come first.
  fs::remove(cover_partial);
  RecordingSink main_sink;
  // The main file of the first write is still in place. Six pages afterwards, and not ten, show
  // that it is replaced.
  written = write(main_sink, cover_output::InMainFile{}, false, true);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_FALSE(fs::exists(cover_partial));
  EXPECT_THAT(page_sizes(partial), ElementsAre("300x150", "300x150", "200x200", "200x200", "200x200", "200x200"));
  // Where the cover goes changes neither the steps nor their order.
  EXPECT_EQ(main_sink.events, separate_sink.events);
}

TEST_F(WriteStage, AFailingPageNamesItsStepAndEndsTheExport) {
  // Cells of the twin input: the pages are checked from the first input of that id,
  // while the writer has them made from the last one's file, which is missing, so the
  // page fails as it is written.
  core::Input first = job.inputs.front();
  first.id = kTwin;
  core::Input last = first;
  last.stored_path = (dir.path() / "other.pdf").string();
  job.inputs.push_back(first);
  job.inputs.push_back(last);
  // Takes the cells by value and returns the changed copy, so the front that a back is made from
  // stays good. Only the second cell is redirected, and it must have a source.
  const auto twin = [](std::vector<plan::PlacedCell> cells) {
    cells.at(1).source->input = kTwin;
    return cells;
  };
  struct Case {
    std::string name;
    std::function<void(plan::Plan&)> change;
    CoverOutput cover;
    bool duplicate;
    std::string prefix;
    std::vector<std::string> events;
  };
  // A sheet reports once both its sides are through, so a fault in the back of sheet 1 leaves no
  // event for its front either. The duplicate cases spoil sheet 1 itself, yet the message names
  // the duplicate because that is written first. The cover comes before the duplicate in turn,
  // which the last case shows by asking for both.
  const std::vector<Case> cases = {
      {"sheet 1 back",
       [&](plan::Plan& plan) { plan.sheets[0].back = twin(plan.sheets[0].front); },
       cover_output::NoCover{},
       false,
       "Sheet 1 back failed: ",
       {}},
      // The position in the plan, not the sheet's index.
      {"sheet 2 front",
       [&](plan::Plan& plan) {
         // With 7 as its index this sheet is still called "Sheet 2" in the message.
         plan.sheets[1].index = 7;
         plan.sheets[1].front = twin(plan.sheets[1].front);
       },
       cover_output::NoCover{},
       false,
       "Sheet 2 front failed: ",
       {"progress 1/2 50", "ready 1 Front"}},
      {"duplicate front",
       [&](plan::Plan& plan) { plan.sheets[0].front = twin(plan.sheets[0].front); },
       cover_output::NoCover{},
       true,
       "Duplicated first sheet (front) failed: ",
       {}},
      {"duplicate back",
       [&](plan::Plan& plan) { plan.sheets[0].back = twin(plan.sheets[0].front); },
       cover_output::NoCover{},
       true,
       "Duplicated first sheet (back) failed: ",
       {}},
      {"cover outside",
       [&](plan::Plan& plan) { plan.cover->sheet.front = twin(plan.cover->sheet.front); },
       cover_output::InMainFile{},
       false,
       "Cover outside failed: ",
       {}},
      {"cover inside",
       [&](plan::Plan& plan) { plan.cover->sheet.back = twin(plan.cover->sheet.back); },
       cover_output::SeparateFile{dir.path() / "cover.part"},
       true,
       "Cover inside failed: ",
       {}},
  };
  // The plan has a cover in every case, also where none is asked for. It is then left out of the
  // count, as "1/2" for two sheets shows.
  add_cover();
  const PlanOutput unchanged = planned;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the damage of the case before, which would otherwise fail first and under its own
    // name.
    planned = unchanged;
    c.change(planned.plan);
    RecordingSink sink;
    auto written = write(sink, c.cover, false, c.duplicate);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code(), PipelineCode::WriteError);
    // The message runs from the outside in: the step, the cell on that page, then the system's
    // reason at the end.
    EXPECT_THAT(written.error().message(), StartsWith(c.prefix + "pdf: cell "));
    EXPECT_THAT(written.error().message(),
                EndsWith(fmt::format("cannot open PDF {}: No such file or directory", last.stored_path)));
    EXPECT_EQ(sink.events, c.events);
    // Neither partial file is left after a failure, whichever step it came from.
    EXPECT_THAT(testing::folder_names(dir.path()), ElementsAre("icc", "in.pdf"));
  }
}

// Counts the input pages made into forms while it lives.
class FormsMade {
 public:
  // The sink member has its initialiser below and so exists before this body runs. The level is
  // noted first, then lowered to trace so that the library's message reaches the sink at all.
  FormsMade() : log_(core::logger("folv_pdf::xobject")), level_(log_->level()) {
    log_->sinks().push_back(sink_);
    log_->set_level(spdlog::level::trace);
  }
  // Takes out just this object's sink, found by its address, and restores the level, so that tests
  // running later log as before.
  ~FormsMade() {
    std::erase(log_->sinks(), sink_);
    log_->set_level(level_);
  }
  // The destructor of a copy would take the shared sink out of the logger while the first object
  // is still counting.
  FormsMade(const FormsMade&) = delete;
  FormsMade& operator=(const FormsMade&) = delete;
  std::size_t count() const { return sink_->count; }

 private:
  // The base class holds its mutex around `sink_it_`, but `count()` reads from outside that lock,
  // which is why the counter is atomic.
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::atomic<std::size_t> count{0};
    void sink_it_(const spdlog::details::log_msg& message) override {
      // The payload is not terminated by a zero, so the view needs the length.
      const std::string_view text(message.payload.data(), message.payload.size());
      // The count depends on the wording of this log message. If it changes, the count stays 0 and
      // the test below fails.
      if (text.starts_with("embedding source page")) ++count;
    }
    void flush_() override {}
  };
  std::shared_ptr<spdlog::logger> log_;
  spdlog::level::level_enum level_;
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

TEST_F(WriteStage, EachPageIsMadeOnceWhenItsFormsOutgrowWhatTheCheckMayHoldAhead) {
  // 300 pages sharing a 64 KiB image: their forms count 19 MiB together.
  constexpr std::uint32_t kPages = 300;
  // Object n stands at index n − 1: the catalog is 1, the page tree 2 and the image 3. The tree
  // stays empty until the page numbers are known. The image is 256 × 256 pixels of one byte,
  // 65,536 bytes. Counted once for each of 300 pages this is 18.75 MiB, although the file stores
  // it once.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      fmt::format("<< /Type /XObject /Subtype /Image /Width 256 /Height 256 "
                                                  "/ColorSpace /DeviceGray /BitsPerComponent 8 /Length 65536 >>\n"
                                                  "stream\n{}\nendstream",
                                                  std::string(65536, '\x80'))};
  std::string kids;
  for (std::uint32_t i = 0; i < kPages; ++i) {
    // Each turn adds a page and its content, so the pages get the numbers 4, 6, 8 and the contents
    // 5, 7, 9.
    const std::size_t page = objects.size() + 1;
    kids += fmt::format("{} 0 R ", page);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << "
                    "/Im 3 0 R >> >> /Contents {} 0 R >>",
                    page + 1));
    // The page number in the text makes the contents differ, so no two pages can pass for the same
    // form.
    const std::string content = fmt::format("q 80 0 0 80 10 10 cm /Im Do Q BT ({}) Tj ET", i + 1);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages);
  input = dir.path() / "shared.pdf";
  input_fixtures::write_bytes(input, input_fixtures::pdf_from_objects(objects));
  job = testing::nup_job(input, kPages, 1, 1);
  // `plan()` is not used because it expects two sheets, and this job has 300 with one cell each.
  auto built = build_plan(job);
  ASSERT_TRUE(built.has_value()) << built.error().message();
  planned = std::move(*built);

  // A cover sheet, written first, shows the last page again.
  for (const bool cover : {false, true}) {
    SCOPED_TRACE(cover);
    if (cover) {
      add_cover();
      // Page 300 is now needed at the very start and again at the very end, with all the other
      // pages between. It must still be made once.
      planned.plan.cover->sheet.front = planned.plan.sheets.back().front;
      planned.plan.cover->sheet.back = planned.plan.cover->sheet.front;
    }
    // A new counter for each turn starts at 0, and it has to be alive while `write` runs.
    FormsMade made;
    RecordingSink sink;
    auto written = write(sink, cover ? CoverOutput(cover_output::InMainFile{}) : cover_output::NoCover{});
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(made.count(), kPages);
    EXPECT_EQ(page_sizes(partial).size(), kPages + (cover ? 2 : 0));
  }
}

TEST_F(WriteStage, AFailedFinaliseRemovesWhatItCanAndSaysWhatIsLeft) {
  // A folder at the partial path can neither be saved over nor removed as a file. The file inside
  // it shows at the end that the clean-up has not emptied it.
  const auto occupied = [](const fs::path& path) {
    fs::create_directory(path);
    input_fixtures::write_bytes(path / "keep", "keep");
  };
  const auto left = [](const fs::path& path) {
    return fmt::format("; the partial file {} could not be removed: Is a directory", path.string());
  };
  RecordingSink sink;
  // The parent folder does not exist, so saving fails before there is any file. There is nothing
  // to remove, and the message must not complain about a removal.
  partial = dir.path() / "missing" / "main.part";
  auto written = write(sink);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code(), PipelineCode::FinaliseError);
  EXPECT_THAT(written.error().message(), StartsWith("Finalise failed: pdf: cannot save PDF to "));
  EXPECT_THAT(written.error().message(), ::testing::Not(::testing::HasSubstr("could not be removed")));

  partial = dir.path() / "main.part";
  occupied(partial);
  written = write(sink);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code(), PipelineCode::FinaliseError);
  EXPECT_THAT(written.error().message(), StartsWith("Finalise failed: "));
  EXPECT_THAT(written.error().message(), EndsWith(left(partial)));

  // With a separate cover: the main file is written and removed again, the cover's is
  // in the way.
  add_cover();
  // The folder has a file in it, which a plain `fs::remove` would refuse.
  fs::remove_all(partial);
  const fs::path cover_partial = dir.path() / "cover.part";
  occupied(cover_partial);
  written = write(sink, cover_output::SeparateFile{cover_partial});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code(), PipelineCode::FinaliseError);
  EXPECT_THAT(written.error().message(), StartsWith("Finalise failed: "));
  EXPECT_THAT(written.error().message(), EndsWith(left(cover_partial)));
  // First and last place are the same, so the phrase occurs once: the note is about the cover file
  // alone, and the main file was removed without one.
  EXPECT_EQ(written.error().message().find("could not be removed"),
            written.error().message().rfind("could not be removed"));
  EXPECT_FALSE(fs::exists(partial));

  // Both in the way: the main file's note comes first.
  occupied(partial);
  written = write(sink, cover_output::SeparateFile{cover_partial});
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error().message(), EndsWith(left(partial) + left(cover_partial)));
  EXPECT_THAT(testing::folder_names(partial), ElementsAre("keep"));
  EXPECT_THAT(testing::folder_names(cover_partial), ElementsAre("keep"));
}

// Cancels at the `n`-th check that sees a proof base file in the cache folder and
// records the files it saw there.
class BaseFileSink final : public ProgressSink {
 public:
  BaseFileSink(fs::path folder, int n) : folder_(std::move(folder)), n_(n) {}
  // Called through a const interface, which is why the list it fills is mutable.
  bool is_cancelled() const override {
    // The folder may not exist yet at the first checks. With an error code the iterator is then
    // empty instead of throwing, and the check answers "not cancelled".
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      if (entry.path().filename().string().starts_with("proofbase_")) {
        // The name is added again at each check that finds it, so the size of the list counts
        // checks and not different files.
        seen.push_back(entry.path().filename().string());
        return static_cast<int>(seen.size()) >= n_;
      }
    }
    return false;
  }
  void progress(float, std::uint32_t, std::uint32_t) override { ++reported; }
  void sheet_ready(std::uint32_t, core::Side) override { ++reported; }
  mutable std::vector<std::string> seen;
  int reported = 0;

 private:
  fs::path folder_;
  int n_;
};

TEST_F(WriteStage, CancellingWhileThePicturesAreRenderedRemovesTheBaseFile) {
  const fs::path cache_folder = dir.path() / "Folvane";
  // With 1 the export stops at the first check that sees the base file. With 2 that check lets it
  // go on and the next one stops it.
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    BaseFileSink sink(cache_folder, n);
    auto written = write(sink, cover_output::NoCover{}, true, false);
    ASSERT_FALSE(written.has_value());
    // The macro takes the condition that must hold, so the test is skipped when the error is a
    // missing renderer and goes on with any other.
    FOLV_SKIP_WITHOUT(written.error().code() != PipelineCode::RendererUnavailable, "no renderer");
    EXPECT_EQ(written.error(), PipelineError::cancelled());
    // Exactly n sightings mean that no later check found the file once the answer was "cancel".
    ASSERT_EQ(sink.seen.size(), static_cast<std::size_t>(n));
    EXPECT_THAT(sink.seen.front(), EndsWith(".pdf"));
    EXPECT_THAT(testing::folder_names(cache_folder), IsEmpty());
    // The pictures are made before any sheet is written, so a cancel here leaves progress
    // untouched.
    EXPECT_EQ(sink.reported, 0);
    EXPECT_FALSE(fs::exists(partial));
  }
}

TEST_F(WriteStage, PicturesComeInPageOrderAndTheLowestFailingPageIsReported) {
  const fs::path three = testing::write_input_pdf(dir.path() / "three.pdf", 3);
  RecordingSink sink;
  auto pictures = make_proof_pictures(job, icc, three, {"a", "b", "c"}, 3, sink);
  FOLV_SKIP_WITHOUT(pictures || pictures.error().code() != PipelineCode::RendererUnavailable, "no renderer");
  ASSERT_TRUE(pictures.has_value()) << pictures.error().message();
  ASSERT_EQ(pictures->size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ((*pictures)[k].caption, std::string(1, static_cast<char>('a' + k)));
    // 100 pt at 96 dpi.
    EXPECT_EQ((*pictures)[k].width, 133u);
    EXPECT_TRUE((*pictures)[k].image.has_value());
  }
  // Pages 4 and 5 do not exist: whichever worker fails first, page 4 is named.
  for (std::uint32_t workers : {1u, 4u}) {
    // The number of captions sets how many pages are asked for: five, from a document of three.
    // One worker meets page 4 before page 5, while with four workers page 5 may fail first.
    auto failed = make_proof_pictures(job, icc, three, {"a", "b", "c", "d", "e"}, workers, sink);
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(failed.error().message(), StartsWith("Proof overview failed: thumbnail render page 4: ")) << workers;
  }
}

// A picture's pixels count against the export's decode budget while it is made: a page of
// 133 × 133 pixels (70,756 bytes of RGBA) is refused when another reader holds all but
// 60,000 bytes of it, and nothing stays charged.
TEST_F(WriteStage, APictureCountsAgainstTheExportsDecodeBudget) {
  const fs::path three = testing::write_input_pdf(dir.path() / "three.pdf", 3);
  RecordingSink sink;
  const std::uint64_t capacity = std::uint64_t{1} << 20;
  auto budget = std::make_shared<folv::pdf::DecodeBudget>(capacity);
  auto pictures = make_proof_pictures(job, icc, three, {"a", "b", "c"}, 2, sink, budget);
  FOLV_SKIP_WITHOUT(pictures || pictures.error().code() != PipelineCode::RendererUnavailable, "no renderer");
  ASSERT_TRUE(pictures.has_value()) << pictures.error().message();
  // The finished pictures no longer count: what was taken while they were made has been given
  // back.
  EXPECT_EQ(budget->left(), capacity);
  // Leaves 60,000 bytes, less than the 70,756 that a single picture needs.
  ASSERT_TRUE(budget->take(capacity - 60000));
  auto refused = make_proof_pictures(job, icc, three, {"a", "b", "c"}, 2, sink, budget);
  ASSERT_FALSE(refused.has_value());
  // The message gives the whole budget, 1 MiB, and not the part that was left.
  EXPECT_EQ(refused.error().message(),
            "Proof overview failed: thumbnail of page 1: decoded data exceeds the 1 MiB that one export's streams may "
            "hold at once");
  // What is still missing from the budget is what the test itself took.
  EXPECT_EQ(budget->left(), 60000u);
}

// What the renderer decodes of a page counts against the budget while its picture is
// made, its own decoding being out of our sight: a page drawing a form whose content
// inflates to 40 MiB, taken twice as parsed content, is refused under a budget of 64 MiB
// before the renderer reads it, and pictured under one of 128 MiB; nothing stays charged.
TEST_F(WriteStage, WhatTheRendererDecodesCountsAgainstTheExportsDecodeBudget) {
  // Deflate shrinks a run of equal bytes about a thousandfold at best, so a second pass makes the
  // file much smaller still. Spaces are white space in a content stream, so the form draws
  // nothing.
  const std::string spaces = *folv::pdf::flate_encode(*folv::pdf::flate_encode(std::string(std::size_t{40} << 20, ' ')));
  const fs::path bomb = dir.path() / "bomb.pdf";
  // The objects are numbered by position: 4 is the page's content, the seven bytes "/Fm0 Do", and
  // 5 is the form. Its filter is named twice because the data was compressed twice.
  input_fixtures::write_bytes(
      bomb, input_fixtures::pdf_from_objects(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Fm0 5 0 R >> >> "
                 "/Contents 4 0 R >>",
                 "<< /Length 7 >>\nstream\n/Fm0 Do\nendstream",
                 fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter [/FlateDecode /FlateDecode] "
                             "/Length {} >>\nstream\n{}\nendstream",
                             spaces.size(), spaces)}));
  RecordingSink sink;
  // Twice 40 MiB is 80 MiB, which is over the first budget and under the second.
  for (const auto& [mebibytes, pictured] : {std::pair{64, false}, std::pair{128, true}}) {
    const std::uint64_t capacity = std::uint64_t(mebibytes) << 20;
    auto budget = std::make_shared<folv::pdf::DecodeBudget>(capacity);
    auto pictures = make_proof_pictures(job, icc, bomb, {"a"}, 1, sink, budget);
    FOLV_SKIP_WITHOUT(pictures || pictures.error().code() != PipelineCode::RendererUnavailable, "no renderer");
    EXPECT_EQ(pictures.has_value(), pictured) << mebibytes;
    if (!pictures) {
      EXPECT_EQ(pictures.error().message(),
                fmt::format("Proof overview failed: thumbnail of page 1: decoded data exceeds the {} MiB that one "
                            "export's streams may hold at once",
                            mebibytes));
    }
    // Holds after a refusal as well as after a picture, so a failing page does not shrink the
    // budget for the pages that follow.
    EXPECT_EQ(budget->left(), capacity) << mebibytes;
  }
}

TEST_F(WriteStage, PicturesOfAPdfXExportAreConvertedToTheOutputProfilesCmyk) {
  const fs::path one = testing::write_input_pdf(dir.path() / "one.pdf", 1);
  job.color.output_profile = core::OutputProfile::CoatedFogra39;
  RecordingSink sink;
  // Converting needs a real profile, so this uses the one beside the test program and not the
  // fixture's empty folder.
  const fs::path installed = folv::test::bin_dir() / "resources" / "icc";
  // Colours passed through (the job's mode) change nothing.
  for (core::PdfFlavour flavour : {core::PdfFlavour::PdfX1a, core::PdfFlavour::PdfX4}) {
    job.color.flavour = flavour;
    auto pictures = make_proof_pictures(job, installed, one, {"a"}, 1, sink);
    FOLV_SKIP_WITHOUT(pictures || pictures.error().code() != PipelineCode::RendererUnavailable, "no renderer");
    ASSERT_TRUE(pictures.has_value()) << pictures.error().message();
    ASSERT_TRUE(pictures->front().image.has_value());
    const pdf::Object* space = pictures->front().image->dict.get("ColorSpace");
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->as_name(), "DeviceCMYK");
  }

  // Without the profile file the picture cannot be converted, and the export says why.
  auto failed = make_proof_pictures(job, icc, one, {"a"}, 1, sink);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().message(),
              HasSubstr("thumbnail colour conversion: colour mapper: cannot read output profile "));
}

// The first line of the cut layers of one side: "lines 0.35 reg, corners 0.25 x 14.17 reg".
std::string cut_marks(const std::optional<plan::SheetMarks>& marks) {
  // A side without marks gives "none", while marks without any cut layer give an empty string. The
  // last checks of the test below rely on the difference.
  if (!marks) return "none";
  std::vector<std::string> parts;
  for (const plan::MarkLayer& layer : marks->layers) {
    if (layer.kind != plan::MarkLayerKind::CutLines && layer.kind != plan::MarkLayerKind::CutCorners) continue;
    // The first item stands for its layer. The pointer is null when the layer is empty or does not
    // begin with a line.
    const auto* line = layer.items.empty() ? nullptr : std::get_if<plan::mark_item::Line>(&layer.items.front());
    if (!line) {
      parts.push_back("no line");
      continue;
    }
    const bool registration = std::holds_alternative<core::mark_color::Registration>(line->color);
    // For a line along one axis one of the two extents is 0, so the larger one is its length.
    const double length = std::max(std::abs(line->x1 - line->x0), std::abs(line->y1 - line->y0));
    parts.push_back(layer.kind == plan::MarkLayerKind::CutLines
                        ? fmt::format("lines {}{}", line->weight_pt, registration ? " reg" : "")
                        : fmt::format("corners {} x {:.2f}{}", line->weight_pt, length, registration ? " reg" : ""));
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

TEST_F(WriteStage, TheDuplicatedFirstSheetGetsCutMarksForcedOn) {
  // Cells 10 pt in from their slots, so that the cut lines have room between them.
  for (auto& cell : planned.plan.sheets[0].front) {
    core::Rect& t = cell.trim_rect_pt;
    // Moving the edges in by 10 on every side takes 20 off the width and the height, so cells that
    // touched before now stand 20 pt apart.
    t = {t.x + 10, t.y + 10, t.w - 20, t.h - 20};
    cell.cell_rect_pt = t;
  }
  // The plan has fronts only, and without cells the back would have nothing to mark.
  planned.plan.sheets[0].back = planned.plan.sheets[0].front;
  // These two and the forced style differ in length and weight, so the printed text tells which of
  // them a side was given.
  const core::MarkStyle own_corners{10, 0.5, 3, core::mark_color::CmykBlack{}, core::MarkLineStyle::LCorner};
  const core::MarkStyle back_corners{12, 0.7, 3, core::mark_color::Registration{}, core::MarkLineStyle::LCorner};
  const std::string forced_corners = "corners 0.25 x 14.17 reg";
  struct Case {
    std::string name;
    std::function<void(core::Job&)> change;
    std::string front;
    std::string back;
  };
  // Cut lines are forced on in each case, and corner marks only where the side's master has none
  // of its own. With a master for the back each side is judged by its own, unless the job says
  // that the back is derived: then the front's settings count for both.
  const std::vector<Case> cases = {
      {"marks off", [](core::Job&) {}, "lines 0.35 reg, " + forced_corners, "lines 0.35 reg, " + forced_corners},
      {"own corner marks kept, back derived from the front",
       [&](core::Job& j) { j.master_front.marks.cut.corner_marks = own_corners; },
       "lines 0.35 reg, corners 0.5 x 10.00", "lines 0.35 reg, corners 0.5 x 10.00"},
      {"own back master",
       [&](core::Job& j) {
         // Copied from the front before the corners are set, so the two masters differ in nothing
         // else.
         j.master_back = j.master_front;
         j.master_back->marks.cut.corner_marks = back_corners;
       },
       "lines 0.35 reg, " + forced_corners, "lines 0.35 reg, corners 0.7 x 12.00 reg"},
      {"back derived despite a back master",
       [&](core::Job& j) {
         j.master_back = j.master_front;
         j.master_back->marks.cut.corner_marks = back_corners;
         j.back_is_derived = true;
       },
       "lines 0.35 reg, " + forced_corners, "lines 0.35 reg, " + forced_corners},
  };
  const core::Job base = job;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    job = base;
    c.change(job);
    // The result has two layers: an error when the marks cannot be made, and inside it an optional
    // sheet that is empty when the plan has no sheets.
    auto sheet = first_sheet_with_full_marks(job, planned.plan);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message();
    ASSERT_TRUE(sheet->has_value());
    EXPECT_EQ((*sheet)->index, 1u);
    EXPECT_EQ(cut_marks((*sheet)->marks_front), c.front);
    EXPECT_EQ(cut_marks((*sheet)->marks_back), c.back);
  }
  // Only the copy has them.
  EXPECT_EQ(cut_marks(planned.plan.sheets[0].marks_front), "");
  // An empty plan is not an error; there is just no sheet to duplicate.
  auto none = first_sheet_with_full_marks(job, plan::Plan{});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace folvane
