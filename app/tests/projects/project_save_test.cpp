#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "folv/core/digest.hpp"
#include "folv/project/project.hpp"
#include "folvane/commands/new_job.hpp"
#include "folvane/projects/project_save.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
namespace fs = std::filesystem;

core::Input input_at(const fs::path& path, std::string hash) {
  return core::Input{.id = core::Ulid::generate(),
                     .stored_path = path.string(),
                     .filename = path.filename().string(),
                     .hash_hex = std::move(hash),
                     .kind = core::InputKind::Pdf,
                     .pages = 1};
}

TEST(SaveProject, WritesAFreshManifestForEverySave) {
  input_fixtures::TempDir dir;
  const core::Job job = new_job(core::Ulid::generate());
  ASSERT_TRUE(save_project(job, dir.path() / "a.proj"));
  ASSERT_TRUE(save_project(job, dir.path() / "b.proj"));
  auto a = folv::project::open_project(dir.path() / "a.proj");
  auto b = folv::project::open_project(dir.path() / "b.proj");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->manifest.inputs.empty());
  EXPECT_TRUE(a->job->inputs.empty());
  EXPECT_TRUE(a->manifest.page_assignments.empty());
  EXPECT_EQ(a->manifest.preferences.unit, "mm");
  EXPECT_TRUE(a->manifest.preferences.snap_to_grid);
  EXPECT_EQ(a->manifest.preferences.grid_mm, 1.0);
  EXPECT_EQ(a->manifest.schema_version, 3u);
  EXPECT_EQ(a->manifest.id.size(), 26u);
  EXPECT_NE(a->manifest.id, job.id.to_string());
  EXPECT_NE(a->manifest.id, b->manifest.id);
  EXPECT_EQ(a->job->id, job.id);
}

TEST(SaveProject, RefusesInputsAndDataFilesItCannotCarry) {
  input_fixtures::TempDir dir;
  const fs::path pdf = dir.path() / "a.pdf";
  input_fixtures::write_bytes(pdf, "pdf");
  const std::string hash = core::sha256_hex("pdf");
  const fs::path big = dir.path() / "big.pdf";
  input_fixtures::write_bytes(big, "");
  fs::resize_file(big, 536870913);  // sparse: no disk used
  const fs::path fifo = dir.path() / "fifo.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string upper = hash;
  upper[5] = 'A';

  struct Case {
    std::string_view what;
    core::Input input;
    std::string message;
  };
  const Case cases[] = {
      {"upper-case hash, file not read", input_at(dir.path() / "none.pdf", upper),
       "Input 'none.pdf' has no valid SHA-256 hash (found '" + upper + "'); re-import the file"},
      {"63 digits", input_at(pdf, hash.substr(1)),
       "Input 'a.pdf' has no valid SHA-256 hash (found '" + hash.substr(1) + "'); re-import the file"},
      {"missing file", input_at(dir.path() / "none.pdf", hash),
       "Cannot read input 'none.pdf' (No such file or directory); add the file to the job again"},
      {"a FIFO is not waited on", input_at(fifo, hash),
       "Cannot read input 'fifo.pdf' (Invalid argument); add the file to the job again"},
      {"one byte too large", input_at(big, hash),
       "Input 'big.pdf' is 536870913 bytes; a project file holds at most 536870912 bytes per file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::Job job = new_job(core::Ulid::generate());
    job.inputs.push_back(c.input);
    auto saved = save_project(job, dir.path() / "p.proj");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), c.message);
  }

  const std::pair<std::string, std::string> sources[] = {
      {"/", "The project does not contain the data file '/' and its original location is not readable"},
      {(dir.path() / "list.csv").string() + "/",
       "Cannot read data file 'list.csv' at " + (dir.path() / "list.csv").string() + "/: No such file or directory"},
  };
  for (const auto& [path, message] : sources) {
    core::Job job = new_job(core::Ulid::generate());
    job.vdp = core::VdpConfig{.source = core::vdp_source::Csv{.stored_path = path}};
    auto saved = save_project(job, dir.path() / "p.proj");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), message);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "p.proj"));
}

// An input whose copy in the cache is gone is saved from the file it was added from while
// that holds what was added; once it changes, the text names it and says what to do,
// never the cache's path.
TEST(SaveProject, TakesAnInputWhoseCopyIsGoneFromItsUnchangedOriginal) {
  input_fixtures::TempDir dir;
  const fs::path original = dir.path() / "book.pdf";
  input_fixtures::write_bytes(original, "%PDF-1.7 book");
  core::Job job = new_job(core::Ulid::generate());
  job.inputs.push_back(input_at(dir.path() / "cache" / "gone.pdf", core::sha256_hex("%PDF-1.7 book")));
  job.inputs[0].filename = "book.pdf";
  const InputOriginPaths origins = {{job.inputs[0].id, original}};

  ASSERT_TRUE(save_project(job, dir.path() / "p.proj", origins));
  auto opened = folv::project::open_project(dir.path() / "p.proj");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_EQ(opened->inputs.size(), 1u);
  EXPECT_EQ(opened->inputs.begin()->second.bytes, "%PDF-1.7 book");

  input_fixtures::write_bytes(original, "%PDF-1.7 changed");
  auto changed = save_project(job, dir.path() / "q.proj", origins);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(),
            "Cannot read input 'book.pdf' (No such file or directory), and the file it was "
            "added from, " +
                original.string() + ", has changed or cannot be read; add the file to the job again");
  EXPECT_FALSE(fs::exists(dir.path() / "q.proj"));
}

}  // namespace
}  // namespace folvane
