/*
 * Checks which hidden files beside an export target count as its leftovers, and what clearing them
 * does. The first test feeds names to read_partial_name alone. The second builds a folder of real
 * files and runs remove_stale_partials on it. The third goes through run_export, which has to do
 * the same clearing by itself. The two folder tests depend on process ids: files named for an
 * ended process may go, files named for a running one must stay.
 */
#include "folvane/export/stale_partials.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "export/pipeline_fixtures.hpp"
#include "folvane/export/run_export.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using PartialKind = StalePartial::Kind;

const std::string kId = folv::core::Ulid{7, 9}.to_string();

// The id of a process that has ended.
pid_t ended_process() {
  // The child leaves through _exit so that it runs none of the exit handlers and flushes none of
  // the output buffers it inherited from the test program. The parent must wait for it: until then
  // the child lingers as a zombie, whose id still counts as an existing process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(StalePartials, ReadsOnlyTheNamesOfOurPartialFiles) {
  struct Case {
    std::string name;
    std::optional<PartialKind> kind;
  };
  // The target is a.b.pdf, so the dots inside its name must not confuse the split. A temporary of
  // the partial file carries one more leading dot and its own ".42.3.tmp" after the full partial
  // name. The refused names each break one part: the ending, the id, the process number, the
  // target or the leading dot.
  const std::vector<Case> cases = {
      {".a.b.pdf." + kId + ".42.part", PartialKind::Partial},
      {".a.b.pdf." + kId + ".42.keep", PartialKind::Kept},
      {"..a.b.pdf." + kId + ".42.part.42.3.tmp", PartialKind::Temporary},
      {".a.b.pdf.42.3.tmp", PartialKind::Temporary},
      {".a.b.pdf." + kId + ".42.other", std::nullopt},
      {".a.b.pdf.not-an-id.42.part", std::nullopt},
      {".a.b.pdf." + kId + ".x42.part", std::nullopt},
      {".a.b.pdf." + kId + ".0.part", std::nullopt},
      {".c.pdf." + kId + ".42.part", std::nullopt},
      {"..a.b.pdf." + kId + ".42.keep.42.3.tmp", std::nullopt},
      {"a.b.pdf", std::nullopt},
      {".a.b.pdf.42.tmp", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_partial_name(c.name, "a.b.pdf");
    ASSERT_EQ(read.has_value(), c.kind.has_value());
    if (!read) continue;
    EXPECT_EQ(read->kind, *c.kind);
    EXPECT_EQ(read->process, 42);
  }
}

TEST(StalePartials, RemovesWhatEndedProcessesLeftAndRestoresTheirKeptFile) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "book.pdf";
  const pid_t gone = ended_process();
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> stale = {
      fmt::format(".book.pdf.{}.{}.part", kId, gone),
      fmt::format("..book.pdf.{}.{}.part.{}.0.tmp", kId, gone, gone),
      fmt::format(".book.pdf.{}.5.tmp", gone),
  };
  // These stay for three different reasons: the first belongs to this running test process, the
  // second to another target although its process has ended, and the third is not a partial name
  // at all.
  const std::vector<std::string> kept = {
      fmt::format(".book.pdf.{}.{}.part", kId, live),
      fmt::format(".other.pdf.{}.{}.part", kId, gone),
      "notes.txt",
  };
  for (const auto& name : stale) input_fixtures::write_bytes(dir.path() / name, std::string(50'000, 'x'));
  for (const auto& name : kept) input_fixtures::write_bytes(dir.path() / name, "keep");
  // The earlier book, set aside by a process that ended before it could put it back.
  input_fixtures::write_bytes(dir.path() / fmt::format(".book.pdf.{}.{}.keep", kId, gone), "earlier book");

  remove_stale_partials(target);
  std::vector<std::string> expected = kept;
  expected.push_back("book.pdf");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::folder_names(dir.path()), expected);
  EXPECT_EQ(input_fixtures::read_bytes(target), "earlier book");
}

// The next export to the target clears what a killed one left beside it.
TEST(StalePartials, TheNextExportRemovesAKilledExportsFiles) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  ExportRequest request;
  request.job = testing::nup_job(testing::write_input_pdf(dir.path() / "in.pdf", 8), 8, 2, 2);
  request.output_path = out / "book.pdf";
  const pid_t gone = ended_process();
  input_fixtures::write_bytes(out / fmt::format(".book.pdf.{}.{}.part", kId, gone), "partial");
  // This name is built from book-cover.pdf, not from the requested book.pdf, so the export has to
  // clear the cover's leftovers as well.
  input_fixtures::write_bytes(out / fmt::format(".book-cover.pdf.{}.{}.part", kId, gone), "partial cover");
  testing::RecordingSink sink;
  auto outcome = run_export(sink, folv::core::Ulid{1, 2}, request);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_THAT(testing::folder_names(out), ElementsAre("book.pdf"));
}

}  // namespace
}  // namespace folvane
