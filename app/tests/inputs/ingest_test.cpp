#include "folvane/inputs/ingest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "folv/pdf/stored_copy.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {
namespace fs = std::filesystem;
using folv::core::InputKind;
using input_fixtures::TempDir;
using ::testing::StartsWith;

// The names in the cache folder, stage files included.
std::vector<std::string> cache_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string one_page = input_fixtures::pdf_with_pages({input_fixtures::letter_page});

TEST(PathExtension, LowerCasedTextAfterTheLastDot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dir/PHOTO.JPEG", "jpeg"}, {"archive.tar.GZ", "gz"}, {".pdf", ""}, {"README", ""}, {"name.", ""}, {"..", ""},
      {"Ä.ÉPS", "éps"},           {"x.y/file", ""},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(path_extension_lower(path), extension) << path;
}

TEST(InputKindFromPath, ExtensionsAndRefusals) {
  const std::vector<std::pair<std::string, InputKind>> kinds = {
      {"a.pdf", InputKind::Pdf}, {"a.PNG", InputKind::Png},  {"a.jpg", InputKind::Jpg},  {"PHOTO.JPEG", InputKind::Jpg},
      {"a.svg", InputKind::Svg}, {"a.tif", InputKind::Tiff}, {"a.Tiff", InputKind::Tiff}};
  for (const auto& [path, kind] : kinds) EXPECT_EQ(input_kind_from_path(path).value(), kind) << path;
  EXPECT_EQ(input_kind_from_path("/x/report.docx").error().message(), "Unsupported file type .docx: /x/report.docx");
  EXPECT_EQ(input_kind_from_path("/x/.pdf").error().message(), "Unsupported file type (no extension): /x/.pdf");
}

TEST(StageInput, SameContentSharesOneStoredFile) {
  TempDir dir;
  const fs::path cache = dir.path() / "cache" / "inputs";
  input_fixtures::write_bytes(dir.path() / "a.PDF", one_page);
  input_fixtures::write_bytes(dir.path() / "b.pdf", one_page);
  const auto first = stage_input(dir.path() / "a.PDF", cache);
  const auto second = stage_input(dir.path() / "b.pdf", cache);
  const auto again = stage_input(dir.path() / "b.pdf", cache);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second && again);
  EXPECT_EQ(first->hash_hex, second->hash_hex);
  EXPECT_EQ(first->stored_path, second->stored_path);
  EXPECT_EQ(first->stored_path, (cache / (first->hash_hex + ".pdf")).string());
  EXPECT_NE(first->id, second->id);
  EXPECT_NE(second->id, again->id);
  EXPECT_EQ(first->filename, "a.PDF");
  EXPECT_EQ(cache_names(cache), std::vector<std::string>{first->hash_hex + ".pdf"});
  EXPECT_EQ(input_fixtures::read_bytes(first->stored_path), one_page);
}

TEST(StageInput, ExtensionIsPartOfTheStoredName) {
  TempDir dir;
  input_fixtures::write_jpeg(dir.path() / "x.jpg", 4, 4);
  fs::copy_file(dir.path() / "x.jpg", dir.path() / "x.jpeg");
  const auto jpg = stage_input(dir.path() / "x.jpg", dir.path() / "cache");
  const auto jpeg = stage_input(dir.path() / "x.jpeg", dir.path() / "cache");
  ASSERT_TRUE(jpg && jpeg);
  EXPECT_EQ(jpg->hash_hex, jpeg->hash_hex);
  EXPECT_EQ(cache_names(dir.path() / "cache"),
            (std::vector<std::string>{jpg->hash_hex + ".jpeg", jpg->hash_hex + ".jpg"}));
}

TEST(StageInput, RefusalsNameTheUsersPath) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder.pdf");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.pdf").c_str(), 0600), 0);
  input_fixtures::write_bytes(dir.path() / "notes.txt", "x");
  input_fixtures::write_bytes(dir.path() / "report.docx", "x");
  input_fixtures::write_bytes(dir.path() / "README", "x");
  const std::string base = dir.path().string() + "/";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.pdf", "File not found: " + base + "missing.pdf"},
      {"folder.pdf", "Not a regular file: " + base + "folder.pdf"},
      {"pipe.pdf", "Not a regular file: " + base + "pipe.pdf"},
      // The system would read notes.txt.
      {std::string("notes.txt\0.pdf", 14), "Path must not contain a NUL byte: " + base + "notes.txt\\0.pdf"},
      {"report.docx", "Unsupported file type .docx: " + base + "report.docx"},
      {"README", "Unsupported file type (no extension): " + base + "README"},
  };
  for (const auto& [name, message] : cases) {
    const auto input = stage_input(dir.path() / name, dir.path() / "cache");
    ASSERT_FALSE(input) << name;
    EXPECT_EQ(input.error().message(), message);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "cache"));  // nothing is created before the file is accepted
}

TEST(StageInput, AFileRefusedByInspectionLeavesNothingInTheCache) {
  TempDir dir;
  input_fixtures::write_bytes(dir.path() / "empty.pdf", "");
  const auto input = stage_input(dir.path() / "empty.pdf", dir.path() / "cache");
  ASSERT_FALSE(input);
  EXPECT_THAT(input.error().message(), StartsWith("Cannot parse PDF " + (dir.path() / "empty.pdf").string() + ": "));
  EXPECT_THAT(input.error().message(), ::testing::Not(::testing::HasSubstr(".stage.")));
  EXPECT_TRUE(cache_names(dir.path() / "cache").empty());
}

// A stored copy cut short (or otherwise damaged) is replaced when its file is added again.
TEST(StageInput, AddingTheFileAgainRepairsADamagedStoredCopy) {
  TempDir dir;
  const std::string two_pages =
      input_fixtures::pdf_with_pages({input_fixtures::letter_page, input_fixtures::letter_page});
  input_fixtures::write_bytes(dir.path() / "a.pdf", two_pages);
  const auto first = stage_input(dir.path() / "a.pdf", dir.path() / "cache");
  ASSERT_TRUE(first) << first.error().message();
  for (const std::string& damage : {std::string(), two_pages.substr(0, 40), std::string(two_pages.size(), 'x')}) {
    input_fixtures::write_bytes(first->stored_path, damage);
    const auto again = stage_input(dir.path() / "a.pdf", dir.path() / "cache");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->stored_path, first->stored_path);
    EXPECT_EQ(again->pages, 2u);
    EXPECT_EQ(input_fixtures::read_bytes(first->stored_path), two_pages);
    EXPECT_EQ(cache_names(dir.path() / "cache"), std::vector<std::string>{first->hash_hex + ".pdf"});
  }
}

// The stored copy, hashed as it was written, passes the export's check as it is; written
// to in place since, under its old size and time, it is refused.
TEST(StageInput, TheStoredCopyPassesItsCheckUntilItIsWrittenTo) {
  TempDir dir;
  input_fixtures::write_bytes(dir.path() / "a.pdf", one_page);
  const auto input = stage_input(dir.path() / "a.pdf", dir.path() / "cache");
  ASSERT_TRUE(input) << input.error().message();
  auto& copies = folv::pdf::StoredCopies::global();
  EXPECT_TRUE(copies.check(input->stored_path, input->hash_hex));

  struct stat before {};
  ASSERT_EQ(::stat(input->stored_path.c_str(), &before), 0);
  input_fixtures::write_bytes(input->stored_path, std::string(one_page.size(), 'x'));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, input->stored_path.c_str(), times, 0), 0);
  const auto checked = copies.check(input->stored_path, input->hash_hex);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, folv::pdf::StoredCopyError::Kind::Changed);
}

// A file that holds more than the size it had when it was opened (one still being
// written; here a kernel file, which reports a size of 0 and yet has content) is copied
// only up to that size and refused; its stage file is removed.
TEST(StageInput, AFileThatGrowsWhileItIsCopiedIsRefused) {
  TempDir dir;
  const fs::path growing = dir.path() / "growing.png";
  fs::create_symlink("/proc/self/status", growing);
  const auto input = stage_input(growing, dir.path() / "cache");
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().message(), "File changed while it was being added; add it again: " + growing.string());
  EXPECT_TRUE(cache_names(dir.path() / "cache").empty());
}

// /proc/self/mem is a regular file whose first bytes cannot be read.
TEST(StageInput, ReadFailureRemovesTheStageFile) {
  TempDir dir;
  fs::create_symlink("/proc/self/mem", dir.path() / "unreadable.pdf");
  const auto input = stage_input(dir.path() / "unreadable.pdf", dir.path() / "cache");
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().message(),
            "Cannot read " + (dir.path() / "unreadable.pdf").string() + ": Input/output error");
  EXPECT_TRUE(cache_names(dir.path() / "cache").empty());
}

TEST(StageInput, ConcurrentIngestsOfOneFileLeaveOneStoredFile) {
  TempDir dir;
  input_fixtures::write_bytes(dir.path() / "same.pdf", one_page);
  std::vector<std::expected<folv::core::Input, IngestError>> results(8, std::unexpected(IngestError::not_found("")));
  {
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] { result = stage_input(dir.path() / "same.pdf", dir.path() / "cache"); });
    }
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->stored_path, results[0]->stored_path);
  }
  EXPECT_EQ(cache_names(dir.path() / "cache"), std::vector<std::string>{results[0]->hash_hex + ".pdf"});
}

long peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A 300 MB file is streamed: the peak resident size grows by far less than the file.
TEST(StageInput, LargeFileIsStreamedWithBoundedMemory) {
  TempDir dir;
  const fs::path big = dir.path() / "big.png";
  input_fixtures::write_bytes(big, "");
  fs::resize_file(big, 300ull * 1024 * 1024);  // sparse: reading it costs no disk
  const long before = peak_resident_kib();
  const auto input = stage_input(big, dir.path() / "cache");
  const long grown = peak_resident_kib() - before;
  ASSERT_FALSE(input);  // zero bytes are no PNG, and the copy is removed
  EXPECT_THAT(input.error().message(), StartsWith("Cannot read image " + big.string()));
  EXPECT_TRUE(cache_names(dir.path() / "cache").empty());
  EXPECT_LT(grown, 16 * 1024) << "peak resident size grew by " << grown << " KiB";
}

// Stages `path` into `cache` with the address space capped just above what the process
// maps, so that no thread's stack can be mapped: 0 when the copy is stored, 1 when it is
// refused, 2 and up when the cap could not be set or does not keep a thread from starting.
int stage_without_threads(const fs::path& path, const fs::path& cache) {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 2;
  std::fclose(statm);
  rlimit limit{};
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{4} << 20);
  limit.rlim_max = RLIM_INFINITY;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  // Stacks that threads before left behind are taken again: threads are started, and held,
  // until none starts.
  std::atomic<bool> release = false;
  std::vector<std::jthread> held;
  try {
    while (held.size() < 256) {
      held.emplace_back([&release] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    }
  } catch (const std::system_error&) {
  }
  const bool capped = held.size() < 256;
  const auto input = capped ? stage_input(path, cache) : std::unexpected(IngestError::message_error("not capped"));
  release = true;
  held.clear();
  if (!capped) return 3;
  if (!input) {
    std::fprintf(stderr, "%s\n", input.error().message().c_str());
    return 1;
  }
  return cache_names(cache) == std::vector<std::string>{input->hash_hex + ".jpg"} ? 0 : 4;
}

// Where no thread can be started for the staged copy's flush, it is flushed on the caller's
// thread, and the copy is stored as on any other.
TEST(StageInput, TheCopyIsFlushedWhereNoThreadCanBeStarted) {
  TempDir dir;
  input_fixtures::write_jpeg(dir.path() / "x.jpg", 4, 4);
  fs::create_directories(dir.path() / "cache");
  EXPECT_EXIT(std::_Exit(stage_without_threads(dir.path() / "x.jpg", dir.path() / "cache")),
              ::testing::ExitedWithCode(0), "");
}

TEST(IngestInput, StoresUnderTheCacheRoot) {
  TempDir dir;
  const input_fixtures::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  input_fixtures::write_bytes(dir.path() / "a.pdf", one_page);
  const auto input = ingest_input(dir.path() / "a.pdf");
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(fs::path(input->stored_path).parent_path(), dir.path() / "data" / "Folvane" / "inputs");
  EXPECT_EQ(ingest_input(dir.path() / "b.pdf").error(), "File not found: " + (dir.path() / "b.pdf").string());

  const input_fixtures::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  const input_fixtures::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(ingest_input(dir.path() / "a.pdf").error(), "No user cache directory is available");
}

}  // namespace
}  // namespace folvane
