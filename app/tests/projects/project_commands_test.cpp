#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zip.h>

#include "commands/command_harness.hpp"
#include "folv/core/digest.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
namespace fs = std::filesystem;
using core::Json;
using input_fixtures::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::StartsWith;

// The names of an archive's entries, in the order of its central directory.
std::vector<std::string> entry_names(const fs::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  std::vector<std::string> names;
  if (!zip) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.emplace_back(zip_get_name(zip, i, 0));
  zip_discard(zip);
  return names;
}

struct FileStamp {
  ino_t inode;
  timespec mtime;
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
  }
};

FileStamp stamp(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return {st.st_ino, st.st_mtim};
}

class ProjectCommands : public ::testing::Test {
 protected:
  fs::path cache() const { return dir.path() / "data" / "Folvane"; }

  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", (dir.path() / "data").string()};
  testing::CommandHarness harness;
};

// Three inputs, two of them the same bytes under other names, and a CSV source in a
// subfolder: the archive holds each content once, and opening it gives a new job that
// plans like the saved one and points into the cache.
TEST_F(ProjectCommands, SaveThenOpenRoundTripsAJobThroughTheCache) {
  const fs::path a = input_fixtures::write_pdf_of_pages(dir.path(), 2);
  const fs::path b = input_fixtures::write_pdf_of_pages(dir.path(), 3);
  fs::copy_file(a, dir.path() / "same.pdf");
  const std::string id = harness.job_with_input(a);
  for (const fs::path& more : {b, dir.path() / "same.pdf"})
    ASSERT_TRUE(harness.call("input_add", {{"id", id}, {"path", more.string()}}));
  fs::create_directory(dir.path() / "lists");
  input_fixtures::write_bytes(dir.path() / "lists" / "list.csv", "name\nA\nB\n");
  core::Job job = *harness.state().jobs().get(*core::Ulid::parse(id));
  job.vdp = core::VdpConfig{
      .source = core::vdp_source::Csv{.stored_path = (dir.path() / "lists" / "list.csv").string(), .has_header = true}};
  harness.state().jobs().put(job);

  const fs::path archive = dir.path() / "out" / "brochure.proj";
  fs::create_directory(archive.parent_path());
  EXPECT_EQ(harness.ok("job_save", {{"id", id}, {"path", archive.string()}}), nullptr);
  const std::string csv_hash = core::sha256_hex("name\nA\nB\n");
  const auto names = entry_names(archive);
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names[0], "manifest.json");
  EXPECT_EQ(names[1], "job.json");
  EXPECT_THAT(std::vector(names.begin() + 2, names.begin() + 4),
              ::testing::UnorderedElementsAre("inputs/" + job.inputs[0].hash_hex.substr(0, 16) + ".pdf",
                                              "inputs/" + job.inputs[1].hash_hex.substr(0, 16) + ".pdf"));
  EXPECT_EQ(names[4], "data/" + csv_hash.substr(0, 16) + "-list.csv");
  EXPECT_EQ(harness.state().jobs().get(*core::Ulid::parse(id))->inputs[0].stored_path, job.inputs[0].stored_path);

  // The cache holds nothing yet, so the open writes every file.
  fs::remove_all(cache());
  const Json opened = harness.ok("job_open", {{"path", archive.string()}});
  ASSERT_TRUE(opened.is_string()) << opened.dump();
  EXPECT_TRUE(harness.events().events().empty());  // nothing to tell of a job this version saved
  const std::string new_id = opened.get<std::string>();
  EXPECT_EQ(new_id.size(), 26u);
  EXPECT_NE(new_id, id);
  const core::Job loaded = *harness.state().jobs().get(*core::Ulid::parse(new_id));
  ASSERT_EQ(loaded.inputs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded.inputs[i].stored_path, (cache() / "inputs" / (job.inputs[i].hash_hex + ".pdf")).string());
    EXPECT_EQ(input_fixtures::read_bytes(loaded.inputs[i].stored_path),
              input_fixtures::read_bytes(job.inputs[i].stored_path));
  }
  const auto* csv = std::get_if<core::vdp_source::Csv>(&*loaded.vdp->source);
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->stored_path, (cache() / "data" / csv_hash.substr(0, 16) / "list.csv").string());
  EXPECT_TRUE(csv->has_header);
  // The opened job plans as the saved one does, to the same reply; records are not merged
  // into plans yet, so both are compared with and without their data source.
  EXPECT_EQ(harness.call("plan_compute", {{"id", new_id}}), harness.call("plan_compute", {{"id", id}}));
  for (const std::string& each : {id, new_id}) {
    core::Job plain = *harness.state().jobs().get(*core::Ulid::parse(each));
    plain.vdp.reset();
    harness.state().jobs().put(plain);
  }
  const Json plan = harness.ok("plan_compute", {{"id", id}});
  EXPECT_FALSE(plan.is_null());
  EXPECT_EQ(harness.ok("plan_compute", {{"id", new_id}}), plan);

  // A second open finds every file in place and writes none of them again.
  const std::vector<fs::path> cached = {loaded.inputs[0].stored_path, loaded.inputs[1].stored_path, csv->stored_path};
  std::vector<FileStamp> before;
  for (const fs::path& file : cached) before.push_back(stamp(file));
  const Json again = harness.ok("job_open", {{"path", archive.string()}});
  EXPECT_NE(again, opened);
  for (std::size_t i = 0; i < cached.size(); ++i) EXPECT_EQ(stamp(cached[i]), before[i]) << cached[i];
}

TEST_F(ProjectCommands, RepliesWithTheCommandsErrorTexts) {
  const std::string unknown = core::Ulid::generate().to_string();
  const fs::path target = dir.path() / "p.proj";
  EXPECT_EQ(harness.error("job_save", {{"id", unknown}, {"path", target.string()}}), "Job not found: " + unknown);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_THAT(harness.error("job_save", {{"id", unknown}}), Not(StartsWith("Job not found")));
  EXPECT_EQ(harness.error("job_open", {{"path", target.string()}}), "I/O error: No such file or directory");

  // A job whose input was changed after its import is not saved.
  const std::string id = harness.new_job();
  core::Job job = *harness.state().jobs().get(*core::Ulid::parse(id));
  input_fixtures::write_bytes(dir.path() / "a.pdf", "changed");
  job.inputs = {core::Input{.id = core::Ulid::generate(),
                            .stored_path = (dir.path() / "a.pdf").string(),
                            .filename = "a.pdf",
                            .hash_hex = core::sha256_hex("imported")}};
  harness.state().jobs().put(job);
  EXPECT_EQ(harness.error("job_save", {{"id", id}, {"path", target.string()}}),
            "Input 'a.pdf' does not match its recorded SHA-256 (expected " + core::sha256_hex("imported") + ", found " +
                core::sha256_hex("changed") + ")");
  EXPECT_FALSE(fs::exists(target));
}

// A NUL byte would cut the path short and name another file; a FIFO would block the open
// or be replaced by the save. Each is refused before the file is touched.
TEST_F(ProjectCommands, PathsArePassedThroughTheOneCheckFirst) {
  using namespace std::string_literals;
  const std::string id = harness.new_job();
  const fs::path notes = dir.path() / "notes.txt";
  input_fixtures::write_bytes(notes, "my notes");
  EXPECT_EQ(harness.error("job_save", {{"id", id}, {"path", notes.string() + "\0.folv"s}}),
            "Path must not contain a NUL byte: " + notes.string() + "\\0.folv");
  EXPECT_EQ(input_fixtures::read_bytes(notes), "my notes");

  const fs::path fifo = dir.path() / "pipe.folv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(harness.error("job_open", {{"path", fifo.string()}}), "Not a regular file: " + fifo.string());
  EXPECT_EQ(harness.error("job_save", {{"id", id}, {"path", fifo.string()}}), "Not a regular file: " + fifo.string());
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(harness.error("job_save", {{"id", id}, {"path", "p.folv"}}), "Path must be absolute: p.folv");
}

}  // namespace
}  // namespace folvane
