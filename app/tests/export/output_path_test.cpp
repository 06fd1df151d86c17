/*
 * Runs the two checks an export path goes through against real files, folders and links in a
 * temporary directory. validate_output_path judges the path itself and whether its folder can be
 * written, which it tries with a probe file; refuse_input_overwrite then compares the path with
 * the job's inputs and the cache folders. Both return an error whose kind and message the tests
 * compare, and several cases match more than one rule, so the expected kind also fixes which rule
 * wins.
 */
#include "folvane/export/output_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folv/core/digest.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using Kind = OutputPathError::Kind;

TEST(OutputPath, ChecksInOrder) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  fs::create_directory(root / "real");
  fs::create_symlink(root / "real", root / "link");
  fs::create_directory(root / "real" / "x.pdf");
  // The content is read back at the end to show that validating an existing target does not
  // truncate it.
  std::ofstream(root / "real" / "existing.pdf") << "old";
  std::ofstream(root / "file") << "";

  // One path and its expected outcome: no kind means the path is accepted, and an empty message
  // means only the kind is compared.
  struct Case {
    std::string path;
    std::optional<Kind> kind;
    std::string message;
  };
  const std::string r = root.string();
  // The NUL row gives its length because a plain literal would end at the NUL: 15 bytes of
  // /real/notes.txt, the NUL and 4 bytes of .pdf make 20. The expected message shows that byte as
  // a visible backslash and 0.
  const std::vector<Case> cases = {
      {"out/x.pdf", Kind::NotAbsolute, "Output path must be absolute: out/x.pdf"},
      {r + "/real/.pdf", Kind::NotPdf, fmt::format("Output path must end in .pdf: {}/real/.pdf", r)},
      {r + "/real/x.pdf.txt", Kind::NotPdf, fmt::format("Output path must end in .pdf: {}/real/x.pdf.txt", r)},
      {r + "/real/noext", Kind::NotPdf, ""},
      {r + "/real/", Kind::NotPdf, ""},
      {r + "/real/x.PDF", std::nullopt, ""},
      {r + "/real/y.Pdf", std::nullopt, ""},
      {r + "/real/existing.pdf", std::nullopt, ""},
      {r + "/link/y.pdf", Kind::DirIsSymlink, fmt::format("Output directory must not be a symlink: {}/link", r)},
      {r + "/real/x.pdf", Kind::TargetNotFile,
       fmt::format("Output path is a directory or symlink, not a file: {}/real/x.pdf", r)},
      {r + "/missing/y.pdf", Kind::DirMissing, fmt::format("Output directory does not exist: {}/missing", r)},
      {r + "/file/y.pdf", Kind::DirNotDirectory, fmt::format("Output directory is not a directory: {}/file", r)},
      // The system would stop reading the path at the NUL and write notes.txt.
      {r + std::string("/real/notes.txt\0.pdf", 20), Kind::NulByte,
       fmt::format("Path must not contain a NUL byte: {}/real/notes.txt\\0.pdf", r)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = validate_output_path(c.path);
    if (!c.kind) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a result that holds a value.
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(*result, fs::path(c.path));
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), *c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message(), c.message);
    }
  }
  EXPECT_EQ(std::ifstream(root / "real" / "existing.pdf").rdbuf()->sgetc(), 'o');
  // Only the folder x.pdf and existing.pdf remain, so the accepted paths left behind neither a
  // probe nor an empty target.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "real"), fs::directory_iterator()), 2);
}

TEST(OutputPath, UnwritableFolderWhenTheProbeNameIsTaken) {
  testing::TempDir dir;
  // Every probe name of the next counter values is taken by a folder, so the exclusive
  // create fails as it would in a read-only folder. The counter is the process's: each
  // export the test program ran before this test has moved it on.
  for (int n = 0; n < 4096; ++n) fs::create_directory(dir.path() / fmt::format(".folvane-probe-{}-{}", ::getpid(), n));
  const std::string path = (dir.path() / "x.pdf").string();
  // The path passes every earlier check, since its folder exists and the target does not; only
  // creating the probe can fail. The names cover this process's counter values 0 to 4095, so the
  // test needs the counter to be still below 4096 here.
  auto first = validate_output_path(path);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind(), Kind::DirNotWritable);
  EXPECT_EQ(first.error().message(),
            fmt::format("Output directory is not writable: {}: File exists", dir.path().string()));
}

TEST(OutputPath, ReadOnlyFolderLeavesNoProbe) {
  // Permission bits do not hold root back, so the probe would succeed and the expected error would
  // not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0500);
  // The result is kept and the folder's mode restored before anything is asserted, because a
  // failed ASSERT returns at once and would leave the folder read-only.
  auto result = validate_output_path((dir.path() / "x.pdf").string());
  ::chmod(dir.path().c_str(), 0700);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Kind::DirNotWritable);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OutputPath, RefusesToOverwriteAnInput) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  const fs::path cache = root / "cache" / "inputs";
  fs::create_directories(cache / "ab");
  fs::create_directories(root / "out");
  fs::create_directories(root / "customer");
  // The customer's file, its stored copy, and a file of the same size but other bytes.
  const std::string content = "customer";
  const fs::path original = root / "customer" / "job.pdf";
  std::ofstream(original) << content;
  const fs::path stored = cache / "ab" / "0123.pdf";
  std::ofstream(stored) << content;
  std::ofstream(root / "out" / "copy.pdf") << content;
  // Eight bytes like the original, differing only in the last letter, so a comparison by size
  // alone would wrongly refuse it.
  std::ofstream(root / "out" / "same-size.pdf") << "customeR";
  const fs::path kept = root / "out" / "kept.pdf";
  // This input is stored outside every cache folder, so its refusal has to come from being an
  // input and not from where it lies.
  std::ofstream(kept) << "outside";
  // A second name for the same file, whose path differs from the stored one; it is still expected
  // as IsInput, ahead of the equal content.
  fs::create_hard_link(kept, root / "out" / "kept-link.pdf");
  fs::create_symlink(root / "cache", root / "cache-link");
  fs::create_symlink(root / "customer", root / "customer-link");
  fs::create_directory(root / "previews");
  // The first origin is written with a detour through out/.. and must still match
  // customer/job.pdf. The second input has no origin, so only its stored file and its content can
  // refuse a path.
  const std::vector<GuardedInput> inputs = {
      {.stored = stored,
       .name = "job.pdf",
       .hash_hex = folv::core::sha256_hex(content),
       .origin = origin_form(root / "out" / ".." / "customer" / "job.pdf")},
      {.stored = kept, .name = "kept.pdf", .hash_hex = folv::core::sha256_hex("outside"), .origin = std::nullopt},
  };
  // The last folder does not exist, and a missing cache must not turn an acceptable path into an
  // error.
  const std::vector<fs::path> caches = {cache, root / "previews", root / "not-made"};

  // Overlaps show the precedence: the original has the input's bytes but is reported as its
  // origin, and the stored copy is an input but is reported as lying in a cache. A cache covers
  // its subfolders, also when reached through a symlink, but not its parent: cache/new.pdf is
  // accepted because the guarded folder is cache/inputs.
  const std::vector<std::pair<fs::path, std::optional<Kind>>> cases = {
      {root / "out" / "new.pdf", std::nullopt},
      {root / "out" / "same-size.pdf", std::nullopt},
      {original, Kind::IsInputOrigin},
      {root / "customer-link" / "job.pdf", Kind::IsInputOrigin},
      {root / "out" / "copy.pdf", Kind::SameAsInput},
      {kept, Kind::IsInput},
      {root / "out" / "kept-link.pdf", Kind::IsInput},
      {stored, Kind::InCache},
      {cache / "new.pdf", Kind::InCache},
      {root / "cache-link" / "inputs" / "ab" / "new.pdf", Kind::InCache},
      {root / "previews" / "new.pdf", Kind::InCache},
      {root / "cache" / "new.pdf", std::nullopt},
  };
  for (const auto& [path, kind] : cases) {
    SCOPED_TRACE(path.string());
    auto result = refuse_input_overwrite(path, inputs, caches);
    if (!kind) {
      EXPECT_TRUE(result.has_value()) << result.error().message();
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), *kind);
  }
  EXPECT_EQ(refuse_input_overwrite(kept, inputs, caches).error().message(),
            fmt::format("Output path is an input of the job and would overwrite it: {}", kept.string()));
  EXPECT_EQ(refuse_input_overwrite(original, inputs, caches).error().message(),
            fmt::format("Output path is the file the input \"job.pdf\" was added from and would overwrite it: {}",
                        original.string()));
  EXPECT_EQ(refuse_input_overwrite(root / "out" / "copy.pdf", inputs, caches).error().message(),
            fmt::format("Output file has the same content as the input \"job.pdf\" and would overwrite it: {}",
                        (root / "out" / "copy.pdf").string()));
  // The origin is refused also once the original is gone.
  fs::remove(original);
  // With the file gone there are no bytes to compare, so the refusal rests on the recorded origin
  // alone.
  EXPECT_EQ(refuse_input_overwrite(original, inputs, caches).error().kind(), Kind::IsInputOrigin);
}

}  // namespace
}  // namespace folvane
