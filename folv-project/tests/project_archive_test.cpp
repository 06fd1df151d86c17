/*
 * Checks how a project record is written to and read back from its zip archive, and what a save
 * leaves on disk when it succeeds, fails or is killed. Most tests build a record with rich_record,
 * save it into a TempDir of their own, then look at the raw bytes and central directory, reopen
 * the file with open_project, or list the folder. That listing is how leftover temporaries are
 * noticed. Tests that lower process limits do so in a child process, so the limits don't reach the
 * tests after them.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "folv/core/version.hpp"
#include "folv/project/entry_text.hpp"
#include "folv/project/hash.hpp"
#include "folv/project/project.hpp"
#include "log_capture.hpp"
#include "rich_project.hpp"
#include "zip_fixture.hpp"

namespace folv::project {
namespace {

using pdf::testing::read_bytes;
using pdf::testing::TempDir;
using pdf::testing::write_bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the order of the central directory, so callers can check the order of the entries and not
// just their presence.
std::vector<std::string> names_of(const std::vector<pdf::testing::DirectoryRecord>& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  return names;
}

// Lists one level only, subfolders and dot files included, so a temporary left beside an archive
// shows up in the result.
std::vector<std::string> folder_listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // The iteration order of a folder is unspecified; callers compare against sorted lists.
  std::ranges::sort(names);
  return names;
}

// The manifest has to be in place before manifest_from_job, which replaces only its layout part
// and leaves the rest. That call also sets the job and marks the record dirty, so a test can tell
// whether a save cleared the flag. The keys become entry names: "ab01" with extension "pdf" is
// saved as inputs/ab01.pdf, and "sheets/list.csv" as data/sheets/list.csv.
Project rich_record() {
  Project project;
  project.manifest = testing::rich_manifest();
  manifest_from_job(project, testing::rich_job());
  project.inputs["ab01"] = {"pdf", "%PDF-1.7 input bytes"};
  project.data_files["sheets/list.csv"] = "name,qty\nA,1\n";
  project.thumbnails["page1.png"] = "\x89PNG";
  return project;
}

TEST(ProjectArchive, SavesEveryEntryInOrderWithFixedDatesModesAndMethods) {
  TempDir dir;
  Project project = rich_record();
  project.manifest.app_version = "0.4.0";  // read from an older archive
  project.manifest.created_at = core::UtcTime{1740816930, 123456700};
  auto saved = project.save(dir / "brochure.proj");
  ASSERT_TRUE(saved) << saved.error().message();

  const std::string zip = read_bytes(dir / "brochure.proj");
  const auto records = pdf::testing::central_directory(zip);
  EXPECT_THAT(names_of(records), ElementsAre("manifest.json", "job.json", "inputs/ab01.pdf", "data/sheets/list.csv",
                                             "thumbnails/page1.png", "meta/app_version.txt", "meta/created_at.txt"));
  // In the order of the names above: 8 is deflate, 0 is stored. The JSON and CSV entries are
  // compressed; the PDF, the PNG and the two meta texts are not.
  const std::uint16_t methods[] = {8, 8, 0, 8, 0, 0, 0};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].name);
    EXPECT_EQ(records[i].method, methods[i]);
    // A DOS date packs years since 1980, month and day, so 0x0021 is year 0, month 1, day 1:
    // 1980-01-01, whatever times the record holds.
    EXPECT_EQ(records[i].dos_date, 0x0021);
    EXPECT_EQ(records[i].dos_time, 0);
    // The upper half of the external attributes holds the Unix mode, here a regular file with
    // rw-r--r--.
    EXPECT_EQ(records[i].external >> 16, 0100644u);
    EXPECT_EQ(records[i].flags & 1, 0) << "not encrypted";
  }
  // The meta entries are stored, so their text can be found in the raw archive bytes. The version
  // written is not the 0.4.0 that the record held before the save.
  EXPECT_THAT(zip, HasSubstr("0.5.6"));
  EXPECT_THAT(zip, HasSubstr("2025-03-01T08:15:30.123456700+00:00"));
  EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"brochure.proj"});
  // Only a save that succeeds gives the record its path and clears the dirty flag;
  // FailedSaveKeepsThePreviousArchive checks the opposite case.
  EXPECT_EQ(project.path, dir / "brochure.proj");
  EXPECT_FALSE(project.dirty);
}

// The fraction has as many groups of three digits as it needs: 500000000 ns gives .500, while the
// 123456700 ns of the test above gives .123456700, trailing zeros kept.
TEST(ProjectArchive, CreatedAtTextHasAFractionOnlyWhenTheTimeHasOne) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0, "2025-03-01T08:15:30+00:00"},
      {500'000'000, "2025-03-01T08:15:30.500+00:00"},
  };
  for (const auto& [nanos, text] : cases) {
    TempDir dir;
    Project project;
    project.manifest = testing::rich_manifest();
    project.manifest.created_at = core::UtcTime{1740816930, nanos};
    ASSERT_TRUE(project.save(dir / "p.proj"));
    const std::string zip = read_bytes(dir / "p.proj");
    // This record has no job, inputs, data files or thumbnails, and no entries stand in for them.
    EXPECT_THAT(names_of(pdf::testing::central_directory(zip)),
                ElementsAre("manifest.json", "meta/app_version.txt", "meta/created_at.txt"));
    EXPECT_THAT(zip, HasSubstr(std::string(text)));  // stored, so as written
  }
}

// An open keeps the inputs that the record's inputs refer to, and so does a save of the
// opened record; an entry that nothing refers to is left behind.
TEST(ProjectArchive, OpensWhatWasSaved) {
  TempDir dir;
  Project saved = rich_record();
  saved.inputs["ef03"] = {"pdf", "referred to by no input"};
  ASSERT_TRUE(saved.save(dir / "p.proj"));
  // Starts after the save and is read before the next one, so the lines it holds come from this
  // one open.
  core::testing::LogCapture log({"folv_projectfile::project"});

  auto opened = open_project(dir / "p.proj");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->manifest.id, saved.manifest.id);
  EXPECT_EQ(opened->manifest.modified_at, saved.manifest.modified_at);
  ASSERT_TRUE(opened->job);
  EXPECT_EQ(core::to_json_text(*opened->job), core::to_json_text(*saved.job));
  ASSERT_EQ(opened->inputs.size(), 1u);
  EXPECT_EQ(opened->inputs.at("ab01").extension, "pdf");
  EXPECT_EQ(opened->inputs.at("ab01").bytes, "%PDF-1.7 input bytes");
  EXPECT_EQ(testing::archived_bytes(*opened, "sheets/list.csv"), "name,qty\nA,1\n");
  // Archived data is keyed by its whole path below data/, so the bare file name finds nothing.
  EXPECT_FALSE(opened->archived_data.contains("list.csv"));
  EXPECT_TRUE(opened->thumbnails.empty()) << "thumbnails stay in the archive";
  EXPECT_EQ(opened->path, dir / "p.proj");
  EXPECT_FALSE(opened->dirty);
  EXPECT_THAT(log.lines(),
              ElementsAre(HasSubstr("Opening project file: "), HasSubstr("': 1 inputs, 0 thumbnails, job=true")));

  ASSERT_TRUE(opened->save(dir / "again.proj"));
  auto again = open_project(dir / "again.proj");
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_EQ(again->inputs.size(), 1u);
  EXPECT_EQ(again->inputs.at("ab01").bytes, "%PDF-1.7 input bytes");
}

// A saved archive with one local header's signature damaged, whichever entry it heads
// (the thumbnail's included, though an open never reads it), does not open, naming the
// entry; nor does one without its end record.
TEST(ProjectArchive, RefusesAnEntryWhoseLocalHeaderSignatureIsDamaged) {
  TempDir dir;
  ASSERT_TRUE(rich_record().save(dir / "p.proj"));
  const std::string saved = read_bytes(dir / "p.proj");
  std::vector<std::size_t> headers;
  for (std::size_t at = saved.find("PK\x03\x04"); at != std::string::npos; at = saved.find("PK\x03\x04", at + 1))
    headers.push_back(at);
  // Guards the scan itself: a signature that turned up by chance inside an entry's data would
  // raise the count.
  ASSERT_EQ(headers.size(), 7u) << "one for each entry the writer saves";
  for (const std::size_t at : headers) {
    SCOPED_TRACE(at);
    std::string damaged = saved;
    // Changes the last of the four signature bytes. The central directory still points at this
    // offset, so the entry stays listed but its header no longer matches.
    damaged[at + 3] = '\x05';
    write_bytes(dir / "damaged.proj", damaged);
    auto opened = open_project(dir / "damaged.proj");
    ASSERT_FALSE(opened);
    const std::string message = opened.error().message();
    EXPECT_TRUE(message.starts_with("zip error: invalid Zip archive: entry \"") &&
                message.ends_with(fmt::format("\" has no local header at offset {}", at)))
        << message;
  }
  // A file without an end record is no archive.
  write_bytes(dir / "damaged.proj", saved.substr(0, saved.rfind("PK\x05\x06")));
  // The entries and the central directory are still in the file, but the end record is what leads
  // a reader to them.
  auto opened = open_project(dir / "damaged.proj");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "zip error: invalid Zip archive: Could not find EOCD");
}

TEST(ProjectArchive, ManifestFromJobCopiesTheLayoutAndKeepsTheRest) {
  Project project;
  project.manifest = testing::rich_manifest();
  const std::string inputs = core::to_json_text(project.manifest.inputs);
  const auto id = project.manifest.id;
  core::Job job = testing::rich_job();
  manifest_from_job(project, job);
  // Makes sure there is a back to lose; otherwise the check after the second call would prove
  // nothing.
  ASSERT_TRUE(project.manifest.master_back);
  job.master_back.reset();
  job.name = "Second";
  manifest_from_job(project, job);
  EXPECT_FALSE(project.manifest.master_back);
  EXPECT_EQ(project.manifest.name, "Second");
  EXPECT_EQ(core::to_json_text(project.manifest.inputs), inputs);
  EXPECT_EQ(project.manifest.id, id);
  EXPECT_EQ(project.job->name, "Second");
  EXPECT_TRUE(project.dirty);
}

// A failed save leaves the previous archive as it was, the record's path and flag, and
// no file beside it.
TEST(ProjectArchive, FailedSaveKeepsThePreviousArchive) {
  TempDir dir;
  Project first = rich_record();
  ASSERT_TRUE(first.save(dir / "p.proj"));
  const std::string before = read_bytes(dir / "p.proj");

  Project next = rich_record();
  next.inputs["ab01"].bytes = "changed";
  const auto stamp = next.manifest.modified_at;
  // A folder in the archive's place makes the save fail even for the superuser.
  std::filesystem::create_directory(dir / "folder.proj");
  auto to_folder = next.save(dir / "folder.proj");
  ASSERT_FALSE(to_folder);
  EXPECT_EQ(to_folder.error().kind(), ProjectError::Kind::Io);
  EXPECT_TRUE(next.dirty);
  EXPECT_FALSE(next.path);
  // The modification time is set before the save fails and is not put back, unlike the path and
  // the flag.
  EXPECT_NE(next.manifest.modified_at, stamp);

  if (::geteuid() != 0) {  // the superuser writes into read-only folders
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto read_only = next.save(dir / "p.proj");
    // Restored before the assertion, which returns from the test on failure and would leave behind
    // a folder whose files can't be removed.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    ASSERT_FALSE(read_only);
    EXPECT_THAT(read_only.error().message(),
                HasSubstr(fmt::format("I/O error: {}: Permission denied", (dir / "p.proj").string())));
  }
  EXPECT_EQ(read_bytes(dir / "p.proj"), before);
  EXPECT_EQ(folder_listing(dir.path()), (std::vector<std::string>{"folder.proj", "p.proj"}));
}

TEST(ProjectArchive, KilledSaveLeavesThePreviousArchiveAndALaterSaveSucceeds) {
  TempDir dir;
  Project first = rich_record();
  ASSERT_TRUE(first.save(dir / "p.proj"));
  const std::string before = read_bytes(dir / "p.proj");

  Project big = rich_record();
  // PDF inputs are stored uncompressed, so 4 MiB of one letter really takes 4 MiB in the file and
  // passes the 1 MiB limit. Deflated, it would shrink to a few KiB and the save would succeed.
  big.inputs["ab01"].bytes = std::string(4 << 20, 'x');
  // The file-size limit kills the process in the middle of writing the input.
  auto limited_save = [&] {
    // SIGXFSZ dumps core by default.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const rlimit one_mib{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &one_mib);
    (void)big.save(dir / "p.proj");
    // Reached only if the save returns; the normal exit then fails the KilledBySignal check.
    std::_Exit(0);
  };
  // Runs the lambda in a child process and waits for it to end, so its id belongs to no running
  // process by the time of the next save.
  EXPECT_EXIT(limited_save(), ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(read_bytes(dir / "p.proj"), before);

  // The killed save's temporary goes with the next save.
  ASSERT_TRUE(big.save(dir / "p.proj"));
  EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"p.proj"});
  auto opened = open_project(dir / "p.proj");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->inputs.at("ab01").bytes.size(), 4u << 20);
}

// A save that cannot write its file (the disk full, here a file-size limit with its signal
// ignored) names the file.
TEST(ProjectArchive, AFailedWriteNamesTheFile) {
  TempDir dir;
  Project big = rich_record();
  big.inputs["ab01"].bytes = std::string(4 << 20, 'x');
  auto limited_save = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit one_mib{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &one_mib);
    auto saved = big.save(dir / "full.proj");
    const std::string expected = fmt::format("I/O error: {}: File too large", (dir / "full.proj").string());
    // The child's stderr is shown when the check fails, which tells what the save really returned.
    std::fprintf(stderr, "%s\n", saved ? "saved" : saved.error().message().c_str());
    // The child's exit code is all that the parent judges, so the comparison is made here and
    // passed on as 0 or 1.
    std::_Exit(!saved && saved.error().message() == expected ? 0 : 1);
  };
  EXPECT_EXIT(limited_save(), ::testing::ExitedWithCode(0), "");
  // A save that fails while still running removes its own temporary, unlike the killed one above.
  EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{});
}

// A save removes the temporaries that ended processes left beside its archive, and only
// those: a running process may still be writing its own.
TEST(ProjectArchive, SaveRemovesTheTemporariesOfEndedProcesses) {
  TempDir dir;
  pid_t pid_max = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
  // The id stays 0 if the file can't be read.
  ASSERT_GT(pid_max, 0);
  const pid_t ended = pid_max + 1;  // no process has this id
  const pid_t ours = ::getpid();
  // The names a save may clean up have the form .<archive>.<process id>.<number>.tmp.
  const std::vector<std::string> stale = {
      fmt::format(".p.proj.{}.0.tmp", ended),
      fmt::format(".p.proj.{}.17.tmp", ended),
  };
  // Each name breaks one condition for removal: the first two belong to running processes, the
  // third to another archive, and the last three lack the number, have a letter in its place, or
  // lack the leading dot.
  std::vector<std::string> kept = {
      fmt::format(".p.proj.{}.0.tmp", ours),
      ".p.proj.1.0.tmp",  // init: running, and another user's unless we are the superuser
      fmt::format(".other.proj.{}.0.tmp", ended),
      fmt::format(".p.proj.{}.tmp", ended),
      fmt::format(".p.proj.{}.x.tmp", ended),
      fmt::format("p.proj.{}.0.tmp", ended),
  };
  for (const auto& name : stale) write_bytes(dir / name, "partial archive");
  for (const auto& name : kept) write_bytes(dir / name, "keep");

  Project record = rich_record();
  ASSERT_TRUE(record.save(dir / "p.proj"));
  kept.push_back("p.proj");
  std::ranges::sort(kept);
  EXPECT_EQ(folder_listing(dir.path()), kept);
}

// The short form is 16 hex digits, the first 8 of the 32 bytes of a SHA-256.
TEST(ShortContentHash, IsTheStartOfTheFullHash) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(short_content_hash(""), "e3b0c44298fc1c14");
  EXPECT_EQ(short_content_hash("abc"), sha256_hex("abc").substr(0, 16));
}

}  // namespace
}  // namespace folv::project
