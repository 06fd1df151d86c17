/*
 * Checks where cache folders are created, how often a folder may be swept, which files a sweep
 * deletes and how a file is marked as recently used. The folder tests steer the lookup through
 * environment variables that are replaced for one scope. Sweep and age checks take their clock as
 * an argument, so the limits are tested exactly and without waiting.
 */
#include "folvane/inputs/cache_dirs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using input_fixtures::ScopedEnv;
using input_fixtures::TempDir;

TEST(CacheRoot, CreatedUnderTheLocalDataFolder) {
  TempDir dir;
  const ScopedEnv data("XDG_DATA_HOME", (dir.path() / "a" / "b").string());
  const auto root = cache_root();
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, dir.path() / "a" / "b" / "Folvane");
  EXPECT_TRUE(fs::is_directory(*root));
  EXPECT_EQ(cache_root().value(), *root);  // an existing root is fine
  EXPECT_EQ(cache_subdir("previews").value(), *root / "previews");
  EXPECT_TRUE(fs::is_directory(*root / "previews"));
}

TEST(CacheRoot, HomeFallbackAndFailures) {
  TempDir dir;
  // A relative XDG_DATA_HOME is passed over, not resolved against the working directory, so the
  // root falls back to HOME.
  const ScopedEnv relative("XDG_DATA_HOME", "relative/path");
  const ScopedEnv home("HOME", dir.path().string());
  EXPECT_EQ(cache_root().value(), dir.path() / ".local" / "share" / "Folvane");

  // A plain file stands where the data folder should be, so creating a folder beneath it fails
  // even when the tests run as root.
  input_fixtures::write_bytes(dir.path() / "file", "");
  const ScopedEnv blocked("XDG_DATA_HOME", (dir.path() / "file").string());
  EXPECT_EQ(cache_root().error(),
            "Cannot create cache directory " + (dir.path() / "file" / "Folvane").string() + ": Not a directory");

  const ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  const ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(cache_subdir("thumbnails").error(), "No user cache directory is available");
}

TEST(SweepRegistry, AtMostOneSweepPerFolderPerHalfHour) {
  SweepRegistry registry;
  const auto start = std::chrono::steady_clock::time_point{} + 100000s;
  EXPECT_TRUE(registry.begin_sweep("/c/previews", start));
  EXPECT_FALSE(registry.begin_sweep("/c/previews", start + 1799s + 999ms));
  EXPECT_TRUE(registry.begin_sweep("/c/thumbnails", start + 1s));  // folders are independent
  EXPECT_TRUE(registry.begin_sweep("/c/previews", start + 1800s));
  // A time before the last accepted sweep counts as too soon. The refusal leaves the mark at 1800
  // s, so 3600 s is exactly half an hour later and is accepted.
  EXPECT_FALSE(registry.begin_sweep("/c/previews", start + 1000s));  // before the last sweep
  EXPECT_TRUE(registry.begin_sweep("/c/previews", start + 3600s));
}

// Sets only the modification time; UTIME_OMIT leaves the access time alone. With link set, the
// symlink itself is changed instead of its target. The time must not lie before the epoch: the
// remainder would be negative, and utimensat refuses negative nanoseconds.
void set_last_write(const fs::path& path, std::chrono::system_clock::time_point when, bool link = false) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const timespec times[2] = {{0, UTIME_OMIT}, {since_epoch / 1'000'000'000, since_epoch % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0);
}

TEST(RemoveStaleFiles, OnlyPlainFilesOlderThanThirtyDays) {
  TempDir dir;
  const auto now = std::chrono::system_clock::time_point{} + std::chrono::seconds(1'800'000'000);
  // The age limit is strict: a file aged exactly stale_file_age stays, and one 100 ns older goes.
  const std::vector<std::pair<std::string, std::chrono::system_clock::time_point>> files = {
      {"exactly-30-days", now - stale_file_age},
      {"older-by-100ns", now - stale_file_age - 100ns},
      {"future", now + 1h},
      {"recent", now - 1s},
  };
  for (const auto& [name, when] : files) {
    input_fixtures::write_bytes(dir.path() / name, "x");
    set_last_write(dir.path() / name, when);
  }
  fs::create_directory(dir.path() / "sub");
  input_fixtures::write_bytes(dir.path() / "sub" / "old", "x");
  set_last_write(dir.path() / "sub" / "old", now - 400 * 24h);
  // The folder is aged after its file is written, because adding an entry renews a folder's
  // modification time.
  set_last_write(dir.path() / "sub", now - 400 * 24h);
  fs::create_symlink(dir.path() / "sub" / "old", dir.path() / "link");
  // Both the link and its target are old, so only its being a symlink keeps it.
  set_last_write(dir.path() / "link", now - 400 * 24h, true);

  remove_stale_files(dir.path(), now);
  EXPECT_TRUE(fs::exists(dir.path() / "exactly-30-days"));
  EXPECT_FALSE(fs::exists(dir.path() / "older-by-100ns"));
  EXPECT_TRUE(fs::exists(dir.path() / "future"));
  EXPECT_TRUE(fs::exists(dir.path() / "recent"));
  EXPECT_TRUE(fs::exists(dir.path() / "sub" / "old"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));

  remove_stale_files(dir.path() / "missing", now);  // returns quietly
}

TEST(TouchFile, ChangesOnlyTheLastWriteTime) {
  TempDir dir;
  const auto old = std::chrono::system_clock::now() - 40 * 24h;
  input_fixtures::write_bytes(dir.path() / "cached.png", "pixels");
  set_last_write(dir.path() / "cached.png", old);
  struct stat before {};
  ::stat((dir.path() / "cached.png").c_str(), &before);

  touch_file(dir.path() / "cached.png");
  struct stat after {};
  ::stat((dir.path() / "cached.png").c_str(), &after);
  // The file was 40 days old, so touching it moves the time by about 40 days; asking for more than
  // 39 leaves a day of slack.
  EXPECT_GT(after.st_mtim.tv_sec, before.st_mtim.tv_sec + 39 * 24 * 3600);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(input_fixtures::read_bytes(dir.path() / "cached.png"), "pixels");

  // Touching a missing file must not create an empty one, which would look like a cached result.
  touch_file(dir.path() / "missing.png");
  EXPECT_FALSE(fs::exists(dir.path() / "missing.png"));
}

}  // namespace
}  // namespace folvane
