#include "folvane/export/run_export.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/pipeline_fixtures.hpp"
#include "folv/core/digest.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/source.hpp"
#include "folvane/export/write_stage.hpp"
#include "required_tool.hpp"
#include "temp_dir.hpp"
#include "unwritable_folder.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::RecordingSink;

const folv::core::Ulid kRunExport{0x0123, 0x4567};

struct ExportFixture : ::testing::Test {
  ExportFixture() {
    input = testing::write_input_pdf(dir.path() / "in.pdf", 8);
    out = dir.path() / "out";
    fs::create_directory(out);
    request.job = testing::nup_job(input, 8, 2, 2);
    request.output_path = out / "book.pdf";
  }
  void write_previous() { input_fixtures::write_bytes(request.output_path, "previous file"); }
  std::string previous() const { return input_fixtures::read_bytes(request.output_path); }

  testing::TempDir dir;
  fs::path input;
  fs::path out;
  ExportRequest request;
};

TEST_F(ExportFixture, WritesTheOutputAndLeavesNoPartialFile) {
  write_previous();
  RecordingSink sink;
  auto outcome = run_export(sink, kRunExport, request);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_FALSE(outcome->cover_path.has_value());
  EXPECT_FALSE(outcome->spine_mm.has_value());
  EXPECT_THAT(testing::folder_names(out), ElementsAre("book.pdf"));
  EXPECT_TRUE(previous().starts_with("%PDF-"));
  EXPECT_THAT(sink.events, ElementsAre("progress 1/2 50", "ready 1 Front", "progress 2/2 100", "ready 2 Front"));
}

// A page object that the page tree lists three times, placed 1-up: three sheets showing
// one form, written once.
TEST_F(ExportFixture, APageListedAgainIsOneForm) {
  input_fixtures::write_bytes(
      input, input_fixtures::pdf_from_objects(
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /Count 3 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> /Contents 4 0 R >>",
                  "<< /Length 22 >>\nstream\n0.5 g 10 10 80 80 re f\nendstream"}));
  request.job = testing::nup_job(input, 3, 1, 1);
  RecordingSink sink;
  auto outcome = run_export(sink, kRunExport, request);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  auto written = folv::pdf::read_source_pdf(request.output_path);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_EQ(folv::pdf::page_map(*written).size(), 3u);
  int forms = 0;
  for (const auto& [id, object] : written->objects()) {
    const folv::pdf::Stream* stream = object.as_stream();
    const folv::pdf::Object* subtype = stream ? stream->dict.get("Subtype") : nullptr;
    if (subtype && subtype->as_name() == "Form") ++forms;
  }
  EXPECT_EQ(forms, 1);
}

TEST_F(ExportFixture, CancellationBeforeASheetOrAtTheEndKeepsThePreviousFile) {
  for (const std::string trigger : {"progress 1/2 50", "ready 2 Front"}) {
    SCOPED_TRACE(trigger);
    write_previous();
    RecordingSink sink;
    sink.on_event = [&](const std::string& event) {
      if (event == trigger) sink.cancel();
    };
    auto outcome = run_export(sink, kRunExport, request);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), PipelineError::cancelled());
    EXPECT_EQ(previous(), "previous file");
    EXPECT_THAT(testing::folder_names(out), ElementsAre("book.pdf"));
  }
}

// An input whose cross-reference offset is wrong, two million objects standing before its
// table, which the parser's repair finds one by one over seconds: a cancel while the check
// reads it stops the repair, and the export ends as cancelled within a second, no file left.
TEST_F(ExportFixture, ACancelWhileADamagedInputIsRepairedEndsTheExportAtOnce) {
  using namespace std::chrono_literals;
  const fs::path damaged = testing::write_input_pdf(dir.path() / "damaged.pdf", 1);
  std::string bytes = input_fixtures::read_bytes(damaged);
  std::string objects;
  for (std::uint32_t number = 100; number < 2'000'100; ++number) objects += fmt::format("{} 0 obj\n", number);
  bytes.insert(bytes.find("xref\n"), objects);
  input_fixtures::write_bytes(damaged, bytes);
  request.job = testing::nup_job(damaged, 1, 1, 1);

  RecordingSink sink;
  std::chrono::steady_clock::time_point cancelled_at;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(500ms);
    cancelled_at = std::chrono::steady_clock::now();
    sink.cancel();
  });
  auto outcome = run_export(sink, kRunExport, request);
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), PipelineError::cancelled()) << outcome.error().message();
  EXPECT_LT(ended - cancelled_at, 1s);
  EXPECT_TRUE(testing::folder_names(out).empty());
}

// A cached copy truncated or replaced since it was added is refused, naming the input,
// before anything of it is read; the copy as added still exports.
TEST_F(ExportFixture, ACachedCopyChangedSinceItWasAddedIsRefused) {
  request.job.inputs[0].hash_hex = folv::core::sha256_hex(input_fixtures::read_bytes(input));
  RecordingSink sound;
  ASSERT_TRUE(run_export(sound, kRunExport, request));
  const std::string bytes = input_fixtures::read_bytes(input);
  for (const std::string& changed : {bytes.substr(0, bytes.size() / 2), bytes + "\n% appended\n"}) {
    write_previous();
    input_fixtures::write_bytes(input, changed);
    RecordingSink sink;
    auto outcome = run_export(sink, kRunExport, request);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(),
              "input " + request.job.inputs[0].filename + " has changed in the cache since it was added; add it again");
    EXPECT_EQ(previous(), "previous file");
    EXPECT_THAT(testing::folder_names(out), ElementsAre("book.pdf"));
  }
}

// A copy rewritten in place while the export reads it (same inode, same size) is found
// before the output is moved onto the target: nothing of the mixed pages is left.
TEST_F(ExportFixture, ACachedCopyRewrittenInPlaceDuringTheExportIsRefused) {
  request.job.inputs[0].hash_hex = folv::core::sha256_hex(input_fixtures::read_bytes(input));
  write_previous();
  struct stat before {};
  ASSERT_EQ(::stat(input.c_str(), &before), 0);
  RecordingSink sink;
  bool rewritten = false;
  sink.on_event = [&](const std::string&) {
    if (std::exchange(rewritten, true)) return;
    std::string bytes = input_fixtures::read_bytes(input);
    bytes.back() = bytes.back() == ' ' ? '\n' : ' ';
    std::FILE* file = std::fopen(input.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  auto outcome = run_export(sink, kRunExport, request);
  ASSERT_TRUE(rewritten);
  struct stat after {};
  ASSERT_EQ(::stat(input.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message(),
            "input " + request.job.inputs[0].filename + " has changed in the cache since it was added; add it again");
  EXPECT_EQ(previous(), "previous file");
  EXPECT_THAT(testing::folder_names(out), ElementsAre("book.pdf"));
}

TEST_F(ExportFixture, EachFailingStepLeavesOnlyThePreviousFile) {
  const fs::path icc = dir.path() / "icc";
  fs::create_directory(icc);
  input_fixtures::ScopedEnv env("FOLVANE_ICC_DIR", icc.string());
  struct Case {
    std::string name;
    std::function<void(folv::core::Job&)> change;
    PipelineCode code;
  };
  const std::vector<Case> cases = {
      {"planner",
       [](folv::core::Job& job) {
         job.imposition.kind = folv::core::imposition::NUp{0, 0};
       },
       PipelineCode::PlannerError},
      {"data merge", [](folv::core::Job& job) { job.vdp.emplace(); }, PipelineCode::VdpNoSource},
      {"ink limit", [](folv::core::Job& job) { job.color.tac_limit_pct = 401; }, PipelineCode::ColorTacRange},
      {"missing input", [](folv::core::Job& job) { job.inputs[0].stored_path += ".gone"; }, PipelineCode::EmbedFailed},
      {"converter without its profile", [](folv::core::Job& job) { job.color.mode = folv::core::ColorMode::Convert; },
       PipelineCode::OutputIntentError},
      {"output profile",
       [](folv::core::Job& job) {
         job.color.flavour = folv::core::PdfFlavour::PdfX4;
         job.bleed.mode = folv::core::BleedMode::PerSide;
       },
       PipelineCode::OutputIntentError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_previous();
    ExportRequest changed = request;
    c.change(changed.job);
    RecordingSink sink;
    auto outcome = run_export(sink, kRunExport, changed);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().code(), c.code) << outcome.error().message();
    EXPECT_EQ(previous(), "previous file");
    EXPECT_THAT(testing::folder_names(out), ElementsAre("book.pdf"));
  }
}

TEST_F(ExportFixture, OutputProfilesComeFromTheFolderTheVariableNamesEvenEmpty) {
  // An empty FOLVANE_ICC_DIR is a folder name like any other (the current folder),
  // not a reason to look beside the program.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  input_fixtures::ScopedEnv env("FOLVANE_ICC_DIR", "");
  request.job.color.flavour = folv::core::PdfFlavour::PdfX4;
  RecordingSink sink;
  auto outcome = run_export(sink, kRunExport, request);
  fs::current_path(cwd);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code(), PipelineCode::OutputIntentError);
  EXPECT_TRUE(outcome.error().message().starts_with("Output colour profile failed: cannot read CoatedFOGRA39.icc:"))
      << outcome.error().message();
}

TEST(ExportPaths, PartialAndCoverNames) {
  const fs::path output = "/out/a.b.pdf";
  const std::string owner = kRunExport.to_string() + "." + std::to_string(::getpid());
  EXPECT_EQ(*partial_output_path(output, kRunExport), fs::path("/out/.a.b.pdf." + owner + ".part"));
  EXPECT_EQ(*kept_output_path(output, kRunExport), fs::path("/out/.a.b.pdf." + owner + ".keep"));
  EXPECT_EQ(*cover_output_path(output), fs::path("/out/a.b-cover.pdf"));
  EXPECT_EQ(*cover_output_path("/out/.hidden"), fs::path("/out/.hidden-cover.pdf"));
  EXPECT_EQ(partial_output_path("/out/..", kRunExport).error().message(), "Output path has no usable file name: /out/..");
  EXPECT_TRUE(remove_partial_outputs("/nowhere/.x.part").has_value());
}

// A read-only file system answers EROFS even for a name that does not exist: no
// partial was left, so the clean-up succeeds. The folder is remounted read-only in a
// child process of its own mount namespace.
TEST(ExportPaths, AMissingPartialOnAReadOnlyFileSystemCountsAsRemoved) {
  testing::TempDir dir;
  const fs::path partial = dir.path() / ".book.pdf.part";
  const pid_t child = ::fork();
  if (child == 0) {
    const bool isolated = ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    if (!isolated || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::_exit(77);
    }
    if (::unlink(partial.c_str()) == 0 || errno != EROFS) ::_exit(78);
    ::_exit(remove_partial_outputs(partial).has_value() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no read-only remount in this environment";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Takes the write permission from a folder at the first cancellation check that finds
// `ready`, and from then on answers `cancel`.
class UnwritingSink final : public ProgressSink {
 public:
  UnwritingSink(std::function<bool()> ready, std::function<bool()> make_unwritable, bool cancel = false)
      : ready_(std::move(ready)), make_unwritable_(std::move(make_unwritable)), cancel_(cancel) {}
  bool is_cancelled() const override {
    if (!unwritable && ready_()) unwritable = make_unwritable_();
    return unwritable && cancel_;
  }
  void progress(float, std::uint32_t, std::uint32_t) override {}
  void sheet_ready(std::uint32_t, folv::core::Side) override {}
  mutable bool unwritable = false;

 private:
  std::function<bool()> ready_;
  std::function<bool()> make_unwritable_;
  bool cancel_;
};

// Whether a name in `folder` starts with `prefix`.
bool holds_name_starting(const fs::path& folder, std::string_view prefix) {
  for (const std::string& name : testing::folder_names(folder)) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// Runs an export in a child process whose `folder` turns unwritable at the sink's event
// `trigger`, the sink cancelled there too when `cancel` is set. The report is the export's
// failure, its code and its message a line each.
folv::pdf::testing::ChildOutcome failing_when_unwritable(
    const fs::path& folder, const std::string& trigger, bool cancel,
    const std::function<std::optional<PipelineError>(RecordingSink&)>& run) {
  return folv::pdf::testing::in_unwritable_folder(folder, [&](const auto& make_unwritable, std::string& report) {
    RecordingSink sink;
    bool unwritable = false;
    sink.on_event = [&](const std::string& event) {
      if (event != trigger) return;
      unwritable = make_unwritable();
      if (cancel) sink.cancel();
    };
    const std::optional<PipelineError> failure = run(sink);
    if (!unwritable) return folv::pdf::testing::kCannotUnwrite;
    if (!failure) return 2;
    report = std::string(code_text(failure->code())) + "\n" + failure->message();
    return 0;
  });
}

// A cover sheet borrowed from the first sheet of `planned`.
folv::plan::CoverPlan first_sheet_cover(const PlanOutput& planned) {
  folv::plan::CoverPlan cover;
  cover.sheet = planned.plan.sheets.front();
  cover.sheet.index = 0;
  cover.media_size_pt = planned.plan.sheet_size_pt;
  cover.trim_rect_pt = {0, 0, cover.media_size_pt.w, cover.media_size_pt.h};
  cover.spine_mm = 3;
  return cover;
}

// The folder turns unwritable once the partial file is written: the move onto the output
// fails, the partial cannot be removed either, and the error is still the failed move,
// naming the partial file left behind.
TEST_F(ExportFixture, APartialThatCannotBeRemovedKeepsTheFirstErrorAndIsNamed) {
  const auto child =
      folv::pdf::testing::in_unwritable_folder(out, [&](const auto& make_unwritable, std::string& report) {
        // The partial's name holds the child's process id.
        const fs::path partial = *partial_output_path(request.output_path, kRunExport);
        UnwritingSink sink([&] { return fs::exists(partial); }, make_unwritable);
        auto outcome = run_export(sink, kRunExport, request);
        if (!sink.unwritable) return folv::pdf::testing::kCannotUnwrite;
        if (outcome) return 2;
        report =
            partial.string() + "\n" + std::string(code_text(outcome.error().code())) + "\n" + outcome.error().message();
        return 0;
      });
  if (child.status == folv::pdf::testing::kCannotUnwrite) GTEST_SKIP() << "the folder cannot be made unwritable here";
  ASSERT_EQ(child.status, 0);
  const std::string partial = child.report.substr(0, child.report.find('\n'));
  const std::string target = request.output_path.string();
  EXPECT_EQ(child.report.substr(partial.size() + 1),
            fmt::format("finalise_error\ncannot move {} to {}: Permission denied; cannot remove partial output {}: "
                        "Permission denied",
                        partial, target, partial));
  EXPECT_THAT(testing::folder_names(out), ElementsAre(fs::path(partial).filename().string()));
}

// The folder turns unwritable once the last sheet is drawn, before the written file is moved
// onto its partial name: the error names the temporary file that stays behind.
TEST_F(ExportFixture, ATemporaryLeftByAnUnwritableFolderIsNamed) {
  const auto child = failing_when_unwritable(out, "ready 2 Front", false, [&](RecordingSink& sink) {
    auto outcome = run_export(sink, kRunExport, request);
    return outcome ? std::nullopt : std::optional(outcome.error());
  });
  if (child.status == folv::pdf::testing::kCannotUnwrite) GTEST_SKIP() << "the folder cannot be made unwritable here";
  ASSERT_EQ(child.status, 0);
  const std::vector<std::string> left = testing::folder_names(out);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_THAT(child.report, ::testing::StartsWith("finalise_error\nFinalise failed: pdf: cannot save PDF to "));
  EXPECT_THAT(child.report, ::testing::HasSubstr("; the temporary file " + (out / left.front()).string() +
                                                 " could not be removed: Permission denied"));
}

// A cancel once the folder has turned unwritable: the body's and the separate cover's
// temporary files both stay, and the cancel names each.
TEST_F(ExportFixture, ACancelNamesTheTemporariesItCannotRemove) {
  auto planned = build_plan(request.job);
  ASSERT_TRUE(planned.has_value()) << planned.error().message();
  planned->plan.cover = first_sheet_cover(*planned);
  planned->plan.cover->separate_output_pdf = true;
  const WriteRequest write{.job = request.job,
                           .plan = *planned,
                           .prepend_signature_overview = false,
                           .duplicate_first_sheet_full_marks = false,
                           .cover = cover_output::SeparateFile{out / "cover.pdf"},
                           .duplex_shift = {},
                           .partial_path = out / "doc.pdf",
                           .icc_dir = dir.path()};
  const auto child = failing_when_unwritable(out, "ready 1 Front", true, [&](RecordingSink& sink) {
    auto written = write_export(write, sink);
    return written ? std::nullopt : std::optional(written.error());
  });
  if (child.status == folv::pdf::testing::kCannotUnwrite) GTEST_SKIP() << "the folder cannot be made unwritable here";
  ASSERT_EQ(child.status, 0);
  // The cover's temporary sorts first.
  const std::vector<std::string> left = testing::folder_names(out);
  ASSERT_EQ(left.size(), 2u);
  const auto note = [&](const std::string& name) {
    return "; the temporary file " + (out / name).string() + " could not be removed: Permission denied";
  };
  EXPECT_EQ(child.report, "cancelled\nExport cancelled" + note(left[1]) + note(left[0]));
}

// A cancel while the proof overview is made, once the cache folder has turned unwritable:
// the base document's temporary file, or the base document itself once written, stays and
// the cancel names it.
TEST_F(ExportFixture, ACancelDuringTheProofOverviewNamesTheFileItLeaves) {
  const fs::path cache = dir.path() / "Folvane";
  fs::create_directory(cache);
  input_fixtures::ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  struct Case {
    std::string_view prefix;  // of the file whose appearance cancels
    std::string note;         // what names the file that stays, {} its path
  };
  const Case cases[] = {{".proofbase_", "the temporary file {} could not be removed: Permission denied"},
                        {"proofbase_", "cannot remove {}: Permission denied"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    request.prepend_signature_overview = true;
    const auto child =
        folv::pdf::testing::in_unwritable_folder(cache, [&](const auto& make_unwritable, std::string& report) {
          UnwritingSink sink([&] { return holds_name_starting(cache, c.prefix); }, make_unwritable, true);
          auto outcome = run_export(sink, kRunExport, request);
          if (!sink.unwritable) return folv::pdf::testing::kCannotUnwrite;
          if (outcome) return 2;
          report = std::string(code_text(outcome.error().code())) + "\n" + outcome.error().message();
          return 0;
        });
    if (child.status == folv::pdf::testing::kCannotUnwrite) GTEST_SKIP() << "the folder cannot be made unwritable";
    ASSERT_EQ(child.status, 0);
    const std::vector<std::string> left = testing::folder_names(cache);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(child.report,
              "cancelled\nExport cancelled; " + fmt::format(fmt::runtime(c.note), (cache / left[0]).string()));
    fs::remove(cache / left[0]);
  }
}

TEST_F(ExportFixture, CoverOverviewAndDuplicateStepsInOrder) {
  auto planned = build_plan(request.job);
  ASSERT_TRUE(planned.has_value()) << planned.error().message();
  // A cover sheet borrowed from the first sheet, printed into the main file.
  planned->plan.cover = first_sheet_cover(*planned);
  planned->plan.sheets[1].back = planned->plan.sheets[1].front;

  RecordingSink sink;
  const WriteRequest write{.job = request.job,
                           .plan = *planned,
                           .prepend_signature_overview = true,
                           .duplicate_first_sheet_full_marks = true,
                           .cover = cover_output::InMainFile{},
                           .duplex_shift = {},
                           .partial_path = out / "doc.pdf",
                           .icc_dir = dir.path()};
  input_fixtures::ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  auto written = write_export(write, sink);
  FOLV_SKIP_WITHOUT(written || written.error().code() != PipelineCode::RendererUnavailable, "no renderer");
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_THAT(sink.events,
              ElementsAre("progress 1/5 20", "progress 2/5 40", "progress 3/5 60.000004", "progress 4/5 80",
                          "ready 1 Front", "progress 5/5 100", "ready 2 Front", "ready 2 Back"));
  // Two cover pages, the overview, the duplicate's front, sheet 1, sheet 2 front and back.
  folv::pdf::SourceCache sources;
  auto document = folv::pdf::source_document(sources, out / "doc.pdf");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ((*document)->pages.size(), 7u);
  EXPECT_THAT(testing::folder_names(dir.path() / "Folvane"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace folvane
