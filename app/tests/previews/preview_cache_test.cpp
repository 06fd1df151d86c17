/*
 * Checks the bookkeeping around cached sheet previews: the key made from a job and a shift, the
 * count of keys in use, the removal of files under other keys, and the build lock of a job. The
 * parts meet in the pruning tests, where the guard from remember_preview_key makes
 * prune_stale_previews spare files of a key that is not the current one. Those tests tell files
 * apart by name alone, so each file holds a single byte.
 */
#include "folvane/previews/preview_cache.hpp"

#include <gtest/gtest.h>

#include "folvane/commands/new_job.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using input_fixtures::TempDir;

// Each call generates a new id, so a test that compares keys copies one job instead of calling
// this twice.
core::Job some_job() {
  core::Job job = new_job(core::Ulid::generate());
  job.name = "Brochure";
  return job;
}

TEST(PreviewCacheKey, FollowsEveryFieldOfTheJobAndTheShift) {
  const core::Job job = some_job();
  const std::string key = preview_cache_key(job, {1, 2});
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(preview_cache_key(job, {1, 2}), key);
  EXPECT_NE(preview_cache_key(job, {1, 2.5}), key);
  // 0.0 and -0.0 compare equal as doubles, so the key follows how the shift is represented, not
  // just its numeric value.
  EXPECT_NE(preview_cache_key(job, {0, 0}), preview_cache_key(job, {0, -0.0}));
  core::Job renamed = job;
  renamed.name = "Brochure 2";
  EXPECT_NE(preview_cache_key(renamed, {1, 2}), key);
  core::Job pinned = job;
  pinned.printer_profile = core::Ulid::generate();
  EXPECT_NE(preview_cache_key(pinned, {1, 2}), key);
}

TEST(PreviewKeyIndex, CountsRegistrationsUntilTheirGuardsEnd) {
  auto index = std::make_shared<PreviewKeyIndex>();
  const core::Ulid job = core::Ulid::generate();
  // Held in an optional so that reset() can end this registration in mid-test; the others end with
  // the block.
  std::optional<PreviewKeyGuard> first(remember_preview_key(index, job, "k"));
  {
    PreviewKeyGuard second = remember_preview_key(index, job, "k");
    PreviewKeyGuard other = remember_preview_key(index, job, "l");
    EXPECT_EQ(index->keys_of(job), (std::map<std::string, std::size_t>{{"k", 2}, {"l", 1}}));
    PreviewKeyGuard moved = std::move(other);  // one registration, released once
  }
  // Leaving the block takes "k" from 2 to 1 and "l" from 1 to 0, and a key at 0 has to vanish from
  // the map.
  EXPECT_EQ(index->keys_of(job), (std::map<std::string, std::size_t>{{"k", 1}}));
  first.reset();
  EXPECT_TRUE(index->keys_of(job).empty());
}

class PrunePreviews : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : names) input_fixtures::write_bytes(dir.path() / name, "x");
  }
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path())) out.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so both sides of a comparison are sorted.
    std::ranges::sort(out);
    return out;
  }

  // Members are initialised in the order declared: j needs job, and names needs j and other_job.
  TempDir dir;
  core::Ulid job = core::Ulid::generate();
  core::Ulid other_job = core::Ulid::generate();
  std::string j = job.to_string();
  std::vector<std::string> names = {j + "_K.pdf",
                                    j + "_K_build.tmp",
                                    j + "_K_s1_front_150.jpg",
                                    j + "_L.pdf",
                                    j + "_L_s2_back_72.png",
                                    j + "_",
                                    other_job.to_string() + "_L.pdf",
                                    j + "L.pdf",
                                    "notes.txt"};
  std::shared_ptr<PreviewKeyIndex> index = std::make_shared<PreviewKeyIndex>();
};

TEST_F(PrunePreviews, RemovesTheJobsFilesOfOtherKeys) {
  ASSERT_TRUE(prune_stale_previews(dir.path(), *index, job, "K"));
  // Six of the nine files stay. The two "_L" files go, and so does the bare "_", whose key is
  // empty; "L.pdf" without the underscore does not count as the job's.
  std::vector<std::string> kept = {
      j + "L.pdf", j + "_K.pdf", j + "_K_build.tmp", j + "_K_s1_front_150.jpg", other_job.to_string() + "_L.pdf",
      "notes.txt"};
  std::ranges::sort(kept);
  EXPECT_EQ(left(), kept);
}

TEST_F(PrunePreviews, KeepsTheKeysOfRunningRequests) {
  const PreviewKeyGuard running = remember_preview_key(index, job, "L");
  // The empty key protects the file that ends in the bare underscore. Both guards are named so
  // that they live through the pruning.
  const PreviewKeyGuard empty_key = remember_preview_key(index, job, "");
  ASSERT_TRUE(prune_stale_previews(dir.path(), *index, job, "K"));
  std::ranges::sort(names);
  EXPECT_EQ(left(), names);
}

TEST(PrunePreviewsFolder, AnEmptyFolderPrunesNothingAndAMissingOneIsAnError) {
  TempDir dir;
  auto index = std::make_shared<PreviewKeyIndex>();
  const core::Ulid job = core::Ulid::generate();
  EXPECT_TRUE(prune_stale_previews(dir.path(), *index, job, "K"));
  EXPECT_EQ(prune_stale_previews(dir.path() / "gone", *index, job, "K").error(),
            "Cannot list preview cache " + (dir.path() / "gone").string() + ": No such file or directory");
}

TEST(PreviewBuildLocks, OneLockPerJobKept) {
  PreviewBuildLocks locks;
  const core::Ulid a = core::Ulid::generate();
  EXPECT_EQ(preview_build_lock(locks, a), preview_build_lock(locks, a));
  EXPECT_NE(preview_build_lock(locks, a), preview_build_lock(locks, core::Ulid::generate()));
}

}  // namespace
}  // namespace folvane
