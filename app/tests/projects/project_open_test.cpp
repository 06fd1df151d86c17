/*
 * Builds project archives and opens them with load_project, to check which are refused, with what
 * text, and where the files of an accepted one end up. A test usually starts from
 * one_input_project(), changes a field or two and passes the record to load(), which saves it and
 * opens the result. Files held in the archive go to a cache folder under names made from their
 * content hash, and the loaded job points there. One test puts its archive together from raw zip
 * entries instead, to set sizes and checksums itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "folv/core/digest.hpp"
#include "folv/plan/planner.hpp"
#include "folv/project/entry_text.hpp"
#include "folv/project/project.hpp"
#include "folvane/commands/new_job.hpp"
#include "folvane/projects/project_open.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "zip_fixture.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
namespace project = folv::project;
namespace fs = std::filesystem;

// Starts like a PDF but has no pages. Opening accepts it, so page counts and sizes in these tests
// come from the record alone.
constexpr std::string_view kContent = "%PDF-1.7 content";

// A project whose job has one input of kContent, held in the archive under `extension`.
project::Project one_input_project(std::string extension = "pdf") {
  core::Job job = new_job(core::Ulid::generate());
  job.name = "Flyer";
  const std::string hash = core::sha256_hex(kContent);
  // The path names the entry by the first 16 digits of the hash, the key under which record.inputs
  // holds the bytes below. It ends in .pdf even when `extension` is something else.
  job.inputs.push_back(core::Input{.id = core::Ulid::generate(),
                                   .stored_path = "inputs/" + hash.substr(0, 16) + ".pdf",
                                   .filename = "flyer.pdf",
                                   .hash_hex = hash,
                                   .kind = core::InputKind::Pdf,
                                   .pages = 1});
  project::Project record;
  record.manifest.schema_version = 1;
  record.manifest.app_version = "0.5.6";
  // Fills record.job, which the tests go on to edit, and takes the job's name into the manifest.
  // It leaves manifest.inputs empty; the test without job.json adds the entry itself.
  project::manifest_from_job(record, job);
  record.inputs[hash.substr(0, 16)] = {std::move(extension), std::string(kContent)};
  return record;
}

void with_data_file(project::Project& record, std::string name, std::string bytes) {
  // Must come before the next line, which moves the name away. The path in the job and the key in
  // data_files have to agree for the entry to be found.
  record.job->vdp = core::VdpConfig{.source = core::vdp_source::Csv{.stored_path = "data/" + name}};
  record.data_files[std::move(name)] = std::move(bytes);
}

class LoadProject : public ::testing::Test {
 protected:
  // Saves the record as a real archive and opens that, so a test covers what survives the file and
  // not the record in memory.
  std::expected<core::Job, PersistenceError> load(project::Project record) {
    // A new name for each call, so that one test can load several projects. The cache folder is
    // the same for all of them.
    const fs::path archive = dir.path() / fmt::format("p{}.proj", count++);
    EXPECT_TRUE(record.save(archive));
    auto opened = load_project(archive, dir.path() / "cache");
    if (!opened) return std::unexpected(std::move(opened.error()));
    return std::move(opened->job);
  }

  // The message of a load that must fail. The record is taken by value and callers move it in, so
  // whatever a test needs from it has to be read beforehand.
  std::string error_of(project::Project record) {
    auto loaded = load(std::move(record));
    EXPECT_FALSE(loaded);
    return loaded ? std::string() : loaded.error().message();
  }

  input_fixtures::TempDir dir;
  int count = 0;
};

TEST_F(LoadProject, RefusesInputsThatAreNotTheRecordedFiles) {
  const std::string hash = core::sha256_hex(kContent);
  const std::string key = hash.substr(0, 16);

  project::Project upper = one_input_project();
  // A capital is not a valid digit of a recorded hash, so the form is refused before any content
  // is compared.
  upper.job->inputs[0].hash_hex[0] = 'E';
  EXPECT_EQ(error_of(std::move(upper)),
            "Input 'flyer.pdf' has no valid SHA-256 hash (found 'E" + hash.substr(1) + "'); re-import the file");

  project::Project changed = one_input_project();
  // The key still belongs to the old content, so the entry is found and only its bytes give it
  // away.
  changed.inputs[key].bytes = "other";
  EXPECT_EQ(error_of(std::move(changed)), "Input 'flyer.pdf' does not match its recorded SHA-256 (expected " + hash +
                                              ", found " + core::sha256_hex("other") + ")");

  for (const char* extension : {"p df", "p-df"}) {
    EXPECT_EQ(error_of(one_input_project(extension)),
              fmt::format("Invalid project entry 'inputs/{}.{}': unsafe file extension", key, extension));
  }
  // Capitals and other types are fine; what counts is that the extension has no character like the
  // space or hyphen above. "tiff" passes although the input is recorded as a PDF.
  for (const char* extension : {"pdf", "PDF", "tiff"}) EXPECT_TRUE(load(one_input_project(extension))) << extension;

  // With no entry in the archive, the recorded path is tried next, and nothing lies there.
  project::Project absent = one_input_project();
  absent.inputs.clear();
  absent.job->inputs[0].stored_path = (dir.path() / "gone.pdf").string();
  EXPECT_EQ(error_of(std::move(absent)),
            "The project does not contain the input file 'flyer.pdf' and its original "
            "location " +
                (dir.path() / "gone.pdf").string() + " is not readable");
}

// Fields that contradict each other or the file are refused at open, naming the field:
// two inputs of one id, a PDF recorded as an SVG, fewer page sizes than pages.
TEST_F(LoadProject, RefusesInputsWhoseFieldsContradictTheFile) {
  const std::string key = core::sha256_hex(kContent).substr(0, 16);
  project::Project twice = one_input_project();
  twice.job->inputs.push_back(twice.job->inputs[0]);
  // Read before the record is moved into error_of().
  const std::string id = twice.job->inputs[0].id.to_string();
  EXPECT_EQ(error_of(std::move(twice)), fmt::format("corrupt project file: inputs[1].id {} is inputs[0].id too", id));

  project::Project svg = one_input_project();
  svg.job->inputs[0].kind = core::InputKind::Svg;
  EXPECT_EQ(error_of(std::move(svg)),
            fmt::format("corrupt project file: inputs[0].kind is Svg, but its file inputs/{}.pdf is Pdf", key));

  project::Project sizes = one_input_project();
  sizes.job->inputs[0].pages = 4;
  // Three sizes for four pages: the last page would have none.
  sizes.job->inputs[0].page_sizes_pt.append(core::Size{100, 100}, 3);
  EXPECT_EQ(error_of(std::move(sizes)),
            "corrupt project file: input 'flyer.pdf' lists 3 page sizes for its 4 pages "
            "(inputs[0].page_sizes_pt); each page needs one");
}

// Sizes recorded past the last page are never read: such a project opens, and plans with
// a page range as without.
TEST_F(LoadProject, OpensAnInputThatListsMorePageSizesThanPages) {
  project::Project record = one_input_project();
  record.job->inputs[0].pages = 2;
  // A thousand sizes for two pages; the first two are the ones in use.
  record.job->inputs[0].page_sizes_pt.append(core::Size{100, 100}, 1000);
  auto loaded = load(std::move(record));
  ASSERT_TRUE(loaded) << loaded.error().message();
  for (const char* range : {"", "2"}) {
    SCOPED_TRACE(range);
    // A fresh copy for each round, so that one page range does not carry over to the next.
    core::Job job = *loaded;
    job.inputs[0].page_range = range;
    auto plan = folv::plan::make_planner(job)->plan(job);
    EXPECT_TRUE(plan) << plan.error().message();
  }
}

TEST_F(LoadProject, KeepsAnInputThatLiesUnchangedOnDisk) {
  const fs::path outside = dir.path() / "outside.pdf";
  input_fixtures::write_bytes(outside, kContent);
  project::Project record = one_input_project();
  // The archive has no entry for the input, and the file on disk has the recorded hash. The loaded
  // job then keeps the outside path instead of one in the cache.
  record.inputs.clear();
  record.job->inputs[0].stored_path = outside.string();
  auto loaded = load(std::move(record));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->inputs[0].stored_path, outside.string());
}

TEST_F(LoadProject, RefusesDataFilesWhoseNamesAreUnsafeOrWrong) {
  const std::string csv = "a,b\n";
  const std::string short_hash = core::sha256_hex(csv).substr(0, 16);
  std::string wrong = short_hash;
  // Changes one digit to another valid one: 0 becomes 1, and anything else becomes 0. The prefix
  // still looks like a short hash but belongs to other content.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  // The parent folder, a backslash and a colon: names that could mean more than a file inside one
  // folder on some platform.
  for (const char* name : {"..", "a\\b", "c:x"}) {
    project::Project record = one_input_project();
    with_data_file(record, name, csv);
    EXPECT_EQ(error_of(std::move(record)), fmt::format("Invalid project entry '{}': not a plain file name", name));
  }
  project::Project mismatch = one_input_project();
  with_data_file(mismatch, wrong + "-list.csv", csv);
  EXPECT_EQ(error_of(std::move(mismatch)),
            "Invalid project entry 'data/" + wrong + "-list.csv': content does not match the hash in its name");

  // "Data/" is no entry of the archive but a path on disk, which is gone.
  project::Project capital = one_input_project();
  with_data_file(capital, "list.csv", csv);
  // Set after with_data_file(), so the archive does hold data/list.csv. Entry names are matched
  // with their case, and this path misses it.
  std::get<core::vdp_source::Csv>(*capital.job->vdp->source).stored_path = "Data/list.csv";
  EXPECT_EQ(error_of(std::move(capital)),
            "The project does not contain the data file 'list.csv' and its original location is not readable");
  project::Project trailing = one_input_project();
  with_data_file(trailing, "list.csv", csv);
  // filename() of a path that ends in a slash is empty, yet the message must still name list.csv.
  std::get<core::vdp_source::Csv>(*trailing.job->vdp->source).stored_path =
      (dir.path() / "gone" / "list.csv/").string();
  EXPECT_EQ(error_of(std::move(trailing)),
            "The project does not contain the data file 'list.csv' and its original location is not readable");
}

TEST_F(LoadProject, PlacesDataFilesInTheCacheByTheirContent) {
  const std::string csv = "a,b\n";
  const std::string short_hash = core::sha256_hex(csv).substr(0, 16);
  // A prefix that is the content's short hash is cut from the cached name, so the first name
  // becomes list.csv. "abc-" is too short to be such a hash, so it is neither checked nor removed.
  for (const std::string& name : {short_hash + "-list.csv", std::string("list.csv"), std::string("abc-list.csv")}) {
    project::Project record = one_input_project();
    with_data_file(record, name, csv);
    auto loaded = load(std::move(record));
    ASSERT_TRUE(loaded) << loaded.error().message();
    const fs::path plain = name.starts_with(short_hash) ? "list.csv" : name;
    const auto& source = std::get<core::vdp_source::Csv>(*loaded->vdp->source);
    // The folder comes from the content, so all three names land in the same one.
    EXPECT_EQ(source.stored_path, (dir.path() / "cache" / "data" / short_hash / plain).string());
    EXPECT_EQ(input_fixtures::read_bytes(source.stored_path), csv);
  }
}

// A data source path that names no entry of the archive is not opened, absolute or
// relative to the working folder, even where a file lies there.
TEST_F(LoadProject, RefusesADataSourceOutsideTheArchive) {
  // The file exists and can be read, so the refusal comes from where it lies and not from a failed
  // read.
  const fs::path shared = dir.path() / "shared.csv";
  input_fixtures::write_bytes(shared, "a,b\n");
  const fs::path relative = fs::relative(shared, fs::current_path());
  for (const fs::path& path : {shared, relative, fs::path("/etc/passwd")}) {
    project::Project outside = one_input_project();
    outside.job->vdp = core::VdpConfig{.source = core::vdp_source::Csv{.stored_path = path.string()}};
    EXPECT_EQ(error_of(std::move(outside)), fmt::format("The project does not contain the data file '{}' and its "
                                                        "original location is not readable",
                                                        path.filename().string()))
        << path;
  }
}

// The archive's data entries stream into the cache: only the one the job uses is read,
// and one that inflates past what it declares fails the open and leaves no cache file.
TEST_F(LoadProject, StreamsOnlyTheUsedDataEntryAndRefusesOneThatInflatesPastItsSize) {
  project::Project record = one_input_project();
  // The raw archive below has no input entries, so the job must not ask for any.
  record.inputs.clear();
  record.job->inputs.clear();
  // Only the path in the job matters here; the bytes that count are those of the raw entry.
  with_data_file(record, "list.csv", "");
  auto entries_with = [&](folv::pdf::testing::RawEntry used) {
    folv::pdf::testing::RawEntry unused = folv::pdf::testing::stored("data/unused.csv", "damaged");
    // One flipped bit makes the checksum wrong, so reading this entry would fail. An open that
    // succeeds has left it alone.
    unused.crc ^= 1;
    // Replaces whatever name the caller gave, so that the job's path finds this entry.
    used.name = "data/list.csv";
    return folv::pdf::testing::zip_of(
        {folv::pdf::testing::stored("manifest.json", *project::serialize_manifest(record.manifest)),
         folv::pdf::testing::stored("job.json", *project::serialize_job_projectfile(*record.job)), unused, used});
  };
  const fs::path archive = dir.path() / "raw.proj";
  const std::string csv = "a,b\n";
  input_fixtures::write_bytes(archive, entries_with(folv::pdf::testing::stored("", csv)));
  auto loaded = load_project(archive, dir.path() / "cache");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(input_fixtures::read_bytes(std::get<core::vdp_source::Csv>(*loaded->job.vdp->source).stored_path), csv);

  // Method 8 is deflate, and 16 << 20 is 16 MiB of one letter, which packs very small.
  folv::pdf::testing::RawEntry bomb{.data = folv::pdf::testing::deflated(std::string(16 << 20, 'a')), .method = 8};
  bomb.size = 1000;
  // The checksum fits the first 1000 bytes, so a reader that stopped at the declared size would
  // see nothing wrong. Only the data that follows shows the mismatch.
  bomb.crc = folv::pdf::testing::crc_of(std::string(1000, 'a'));
  input_fixtures::write_bytes(archive, entries_with(bomb));
  // A cache of its own, since the first open has already left a data file in the other one.
  auto refused = load_project(archive, dir.path() / "cache2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "I/O error: entry is longer than its declared size");
  std::error_code error;
  // Passes if the folder was never made or is empty: a default directory_iterator is the end.
  // exists() goes first because opening a missing folder would throw.
  EXPECT_FALSE(fs::exists(dir.path() / "cache2" / "data", error) &&
               fs::directory_iterator(dir.path() / "cache2" / "data") != fs::directory_iterator())
      << "nothing is left in the cache";
}

TEST_F(LoadProject, RebuildsTheJobFromAManifestWithoutJobJson) {
  project::Project record = one_input_project();
  record.job.reset();
  // The entry comes from a second project with the same content, so its hash and short key match
  // the bytes held in this record.
  record.manifest.inputs.push_back(project::input_entry_from_input(one_input_project().job->inputs[0]));
  // Without a recorded size the input falls back to A4, 210 x 297 mm. In points that is 210 / 25.4
  // * 72 = 595.28 by 841.89, and the size is marked as not detected.
  record.manifest.inputs[0].page_size_pt.reset();
  // Copied before the record is moved into load(), and refused because assignments made by hand
  // have no way into a rebuilt job.
  project::Project assigned = record;
  assigned.manifest.page_assignments.push_back({});
  EXPECT_EQ(error_of(std::move(assigned)),
            "This project file predates job.json and carries manual page assignments, which cannot be loaded");

  auto loaded = load(std::move(record));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->name, "Flyer");
  ASSERT_EQ(loaded->inputs.size(), 1u);
  EXPECT_EQ(loaded->inputs[0].filename, "flyer.pdf");
  EXPECT_EQ(loaded->inputs[0].page_size_pt.w, 595.28);
  EXPECT_EQ(loaded->inputs[0].page_size_pt.h, 841.89);
  EXPECT_FALSE(loaded->inputs[0].page_size_detected);
  EXPECT_EQ(loaded->inputs[0].stored_path,
            (dir.path() / "cache" / "inputs" / (core::sha256_hex(kContent) + ".pdf")).string());
  // No job.json states these three, so they show what a rebuilt job starts with.
  EXPECT_EQ(loaded->cover.cover_thickness_mm, 0.2);
  EXPECT_EQ(loaded->binding_axis, core::BindingAxis::Auto);
  EXPECT_EQ(loaded->half_form, core::HalfForm::None);

  project::Project bad_id = one_input_project();
  bad_id.job.reset();
  // Here the id comes from the manifest as text and is parsed during the open. A failure names the
  // input by its file name and passes on the parser's reason.
  bad_id.manifest.inputs.push_back(project::input_entry_from_input(one_input_project().job->inputs[0]));
  bad_id.manifest.inputs[0].id = "";
  EXPECT_EQ(error_of(std::move(bad_id)),
            "corrupt project file: input 'flyer.pdf' has an invalid id '': invalid length");
}

}  // namespace
}  // namespace folvane
