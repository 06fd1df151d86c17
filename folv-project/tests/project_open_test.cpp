#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/plan/carry_over.hpp"
#include "folv/plan/planner.hpp"
#include "folv/project/entry_text.hpp"
#include "folv/project/manifest_schema.hpp"
#include "folv/project/project.hpp"
#include "rich_project.hpp"
#include "zip_fixture.hpp"

namespace folv::project {
namespace {

using pdf::testing::RawEntry;
using pdf::testing::stored;
using pdf::testing::TempDir;
using pdf::testing::write_bytes;

std::string manifest_text() { return *serialize_manifest(testing::rich_manifest()); }

// An entry that declares `size` bytes it does not hold.
RawEntry sparse(std::string name, std::uint32_t size) {
  RawEntry entry = stored(std::move(name), "x");
  entry.size = size;
  return entry;
}

RawEntry encrypted(RawEntry entry) {
  entry.flags |= 1;
  return entry;
}

std::expected<Project, ProjectError> open_zip(const std::vector<RawEntry>& entries) {
  TempDir dir;
  write_bytes(dir / "p.proj", pdf::testing::zip_of(entries));
  return open_project(dir / "p.proj");
}

TEST(OpenProject, RefusesBrokenArchivesWithTheirTexts) {
  const RawEntry manifest = stored("manifest.json", manifest_text());
  struct Case {
    std::string_view what;
    std::vector<RawEntry> entries;
    std::string message;
  };
  const Case cases[] = {
      {"manifest below the top",
       {stored("project/manifest.json", manifest_text())},
       "corrupt project file: Missing manifest.json"},
      {"encrypted manifest", {encrypted(manifest)}, "corrupt project file: Missing manifest.json"},
      {"bad job.json",
       {manifest, stored("job.json", "{")},
       "JSON error: EOF while parsing an object at line 1 column 1"},
      {"job.json above the JSON bound",
       {manifest, sparse("job.json", 67108865)},
       "corrupt project file: entry 'job.json' is too large (67108865 bytes; max 67108864 bytes)"},
      {"sparse input",
       {manifest, sparse("inputs/ab01.pdf", 536870913)},
       "corrupt project file: entry 'inputs/ab01.pdf' is too large (536870913 bytes; max 536870912 bytes)"},
      {"sparse data file",
       {manifest, sparse("data/list.csv", 536870913)},
       "corrupt project file: entry 'data/list.csv' is too large (536870913 bytes; max 536870912 bytes)"},
      {"input before data",
       {manifest, sparse("data/list.csv", 536870913), sparse("inputs/x/cd02.svg", 536870913)},
       "corrupt project file: entry 'inputs/x/cd02.svg' is too large (536870913 bytes; max 536870912 bytes)"},
      {"job.json before inputs",
       {manifest, sparse("inputs/ab01.pdf", 1000), stored("job.json", "[")},
       "JSON error: EOF while parsing a list at line 1 column 1"},
      {"no extension",
       {manifest, stored("inputs/abc", "x")},
       "corrupt project file: input entry 'inputs/abc' is not named '<hash>.<ext>'"},
      {"no stem",
       {manifest, stored("inputs/.pdf", "x")},
       "corrupt project file: input entry 'inputs/.pdf' is not named '<hash>.<ext>'"},
      {"a trailing dot",
       {manifest, stored("inputs/abc.", "x")},
       "corrupt project file: input entry 'inputs/abc.' is not named '<hash>.<ext>'"},
      {"a parent folder",
       {manifest, stored("inputs/a/..", "x")},
       "corrupt project file: input entry 'inputs/a/..' is not named '<hash>.<ext>'"},
      {"misnamed input before data",
       {manifest, sparse("data/list.csv", 536870913), stored("inputs/abc", "x")},
       "corrupt project file: input entry 'inputs/abc' is not named '<hash>.<ext>'"},
      {"a long misnamed input",
       {manifest, stored("inputs/" + std::string(10000, 'a'), "x")},
       "corrupt project file: input entry 'inputs/" + std::string(193, 'a') +
           "\u2026 (9807 more bytes)' is not named '<hash>.<ext>'"},
      {"shorter than declared", {manifest, sparse("inputs/ab01.pdf", 1000)}, "I/O error: Zip archive inconsistent"},
      {"changed bytes",
       {manifest,
        [] {
          RawEntry e = stored("inputs/ab01.pdf", "abc");
          e.crc ^= 1;
          return e;
        }()},
       "I/O error: CRC error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = open_zip(c.entries);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.message);
  }
}

// A project that readers read two ways, each its own way, is no project: two manifests,
// two entries of one input, two archives one after the other.
TEST(OpenProject, RefusesArchivesThatReadersReadTwoWays) {
  const RawEntry manifest = stored("manifest.json", manifest_text());
  const std::string first = pdf::testing::zip_of({manifest, stored("inputs/ab01.pdf", "first")});
  const std::string second = pdf::testing::zip_of({manifest, stored("inputs/ab01.pdf", "second")});
  const struct {
    std::string_view what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"two manifests", pdf::testing::zip_of({manifest, stored("manifest.json", "{}")}),
       "zip error: invalid Zip archive: two entries are named \"manifest.json\""},
      {"one input twice",
       pdf::testing::zip_of({manifest, stored("inputs/ab01.pdf", "first"), stored("inputs/ab01.pdf", "second")}),
       "zip error: invalid Zip archive: two entries are named \"inputs/ab01.pdf\""},
      {"names in two cases",
       pdf::testing::zip_of({manifest, stored("inputs/AB01.pdf", "A"), stored("inputs/ab01.pdf", "a")}),
       "zip error: invalid Zip archive: entries \"inputs/AB01.pdf\" and \"inputs/ab01.pdf\" differ only in letter case or folder separator"},
      {"two archives", first + second,
       fmt::format("zip error: invalid Zip archive: the file goes on past the end record of its central directory at "
                   "offset {} ({} more bytes)",
                   first.size() - 22, second.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_bytes(dir / "p.proj", c.bytes);
    auto opened = open_project(dir / "p.proj");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.message);
  }
}

TEST(OpenProject, RefusesWhatIsNoArchiveAndEntriesThatCannotBeOpened) {
  const RawEntry manifest = stored("manifest.json", manifest_text());
  const std::vector<std::vector<RawEntry>> archives = {
      {encrypted(stored("meta/app_version.txt", "0.5.6")), manifest},
      {manifest, encrypted(stored("inputs/abc.pdf", "x"))},
  };
  for (const auto& entries : archives) {
    auto opened = open_zip(entries);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ProjectError::Kind::Zip) << opened.error().message();
  }
  TempDir dir;
  write_bytes(dir / "empty.proj", "");
  write_bytes(dir / "text.proj", "not an archive");
  for (const char* name : {"empty.proj", "text.proj"}) {
    auto opened = open_project(dir / name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ProjectError::Kind::Zip) << opened.error().message();
  }
  ASSERT_EQ(::mkfifo((dir / "fifo.proj").c_str(), 0600), 0);
  auto fifo = open_project(dir / "fifo.proj");  // returns at once
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), "I/O error: not a regular file");
  auto folder = open_project(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "zip error: Is a directory");
  auto missing = open_project(dir / "missing.proj");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory");
}

// Entries that inflate past what they declare, or that together declare more than a
// project may hold, are refused without inflating them whole; inputs/ entries that no
// input refers to are neither read nor counted.
TEST(OpenProject, RefusesZipBombsFastAndInBoundedMemory) {
  const RawEntry manifest = stored("manifest.json", manifest_text());
  RawEntry bomb{.name = "inputs/ab01.pdf", .data = pdf::testing::deflated(std::string(16 << 20, '\0')), .method = 8};
  bomb.size = 1000;
  bomb.crc = pdf::testing::crc_of(std::string(1000, '\0'));
  auto inflating = open_zip({manifest, bomb});
  ASSERT_FALSE(inflating);
  EXPECT_EQ(inflating.error().message(), "I/O error: entry is longer than its declared size");

  std::vector<RawEntry> many{manifest, sparse("inputs/cd02.svg", 536870912)};
  for (int i = 0; i < 8; ++i) many.push_back(sparse(fmt::format("data/{}.csv", i), 536870912));
  auto declared = open_zip(many);
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.error().message(),
            fmt::format("corrupt project file: the entries declare {} bytes in all; a project holds at most "
                        "4294967296 bytes",
                        9 * 536870912ull + manifest.size));

  bomb.name = "inputs/ef03.pdf";
  std::vector<RawEntry> unreferenced{manifest, bomb};
  for (int i = 0; i < 9; ++i) unreferenced.push_back(sparse(fmt::format("inputs/{}.pdf", i), 536870912));
  auto opened = open_zip(unreferenced);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(opened->inputs.empty());
}

// Data entries stay in the archive until one is read: a damaged one that nothing reads
// costs nothing, and one that inflates past what it declares is refused at that size.
TEST(OpenProject, ReadsDataEntriesOnlyWhenAskedAndWithinWhatTheyDeclare) {
  RawEntry changed = stored("data/unused.csv", "abc");
  changed.crc ^= 1;
  RawEntry bomb{.name = "data/bomb.csv", .data = pdf::testing::deflated(std::string(16 << 20, 'a')), .method = 8};
  bomb.size = 1000;
  bomb.crc = pdf::testing::crc_of(std::string(1000, 'a'));
  auto opened = open_zip({stored("manifest.json", manifest_text()), changed, bomb, stored("data/list.csv", "a,b")});
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(testing::archived_bytes(*opened, "list.csv"), "a,b");

  std::size_t handed = 0;
  auto read = opened->archived_data.read("bomb.csv", [&](std::string_view piece) {
    handed += piece.size();
    return true;
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "I/O error: entry is longer than its declared size");
  EXPECT_EQ(handed, 1000u);
  EXPECT_EQ(testing::archived_bytes(*opened, "unused.csv").error().message(), "I/O error: CRC error");
  EXPECT_EQ(testing::archived_bytes(*opened, "absent.csv").error().message(),
            "zip error: no entry named data/absent.csv");
}

// The inputs of the manifest and of job.json refer to their entries by the short form of
// their hashes, at any depth below inputs/; of several entries with one hash the last is
// read. Every other inputs/ entry is left unread.
TEST(OpenProject, ReadsTheInputEntriesThatTheInputsReferTo) {
  Manifest manifest = testing::rich_manifest();
  manifest.inputs[0].hash = "0123456789abcdef" + std::string(48, '0');
  manifest.inputs[1].hash = "c1";
  core::Job job = testing::rich_job();
  job.inputs[1].hash_hex = "a.b";  // inputs[0] is "ab01"
  RawEntry damaged = stored("inputs/0123456789abcdef.pdf", "first");
  damaged.crc ^= 1;
  const std::vector<RawEntry> entries = {
      stored("manifest.json", *serialize_manifest(manifest)),
      stored("job.json", *serialize_job_projectfile(job)),
      stored("inputs/", ""),
      stored("inputs/sub/", ""),
      stored("Inputs/ab02.pdf", "ignored"),
      stored("meta/created_at.txt", "ignored"),
      damaged,
      stored("inputs/a.b.pdf", "dots"),
      stored("inputs/x/c1.pdf", "nested"),
      stored("inputs/0123456789abcdef.png", "second"),
      stored("inputs/ab01.pdf", "from the job"),
      sparse("inputs/0123456789abcdee.pdf", 536870912),
      stored("data/sheets/list.csv", "a,b"),
      stored("thumbnails/1.png", "png"),
  };
  auto opened = open_zip(entries);
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->job);
  ASSERT_EQ(opened->inputs.size(), 4u);
  EXPECT_EQ(opened->inputs.at("0123456789abcdef").extension, "png");
  EXPECT_EQ(opened->inputs.at("0123456789abcdef").bytes, "second");
  EXPECT_EQ(opened->inputs.at("a.b").extension, "pdf");
  EXPECT_EQ(opened->inputs.at("c1").bytes, "nested");
  EXPECT_EQ(opened->inputs.at("ab01").bytes, "from the job");
  EXPECT_EQ(testing::archived_bytes(*opened, "sheets/list.csv"), "a,b");
  EXPECT_TRUE(opened->thumbnails.empty());
}

}  // namespace
}  // namespace folv::project

namespace folv::project {
namespace {

std::string golden_cards() {
  std::ifstream in(std::filesystem::path(FOLV_PLAN_GOLDEN_DIR) / "cards_laid_out_on_slots.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The golden cards with every name on its card in the block standing at the gripper, where
// an earlier layout put the block: each name lies on its card there and centred alike, and
// no barcode or mark tells the two apart. How far the block has moved.
std::pair<core::Job, double> names_on_the_block_at_the_gripper() {
  core::Job job = *core::read_json<core::Job>(*core::parse_json(golden_cards()));
  plan::carry_over_to_packed_cells(job);
  job.vdp->barcodes.clear();
  job.master_front.marks.cut.manual_marks.clear();
  // Each name 20 mm in on its card as the block stood at the gripper, which also holds it
  // where the card is centred now.
  const double drop = plan::make_planner(job)->plan(job)->block->moves_from_gripper[0].dy;
  for (auto& binding : job.vdp->fields) std::get<core::field_binding::Overlay>(binding).rect_pt.y += 10 * 72 / 25.4 - drop;
  return {job, drop};
}

std::string manifest_of_version(std::uint32_t version) {
  Manifest manifest = testing::rich_manifest();
  manifest.schema_version = version;
  return *serialize_manifest(manifest);
}

// A job.json written before the cells were packed keeps its data-merge fields on their
// cards: the open carries them over with the cards.
TEST(OpenProject, CarriesAStoredJobsFieldsOverToItsPackedCards) {
  auto opened = open_zip({stored("manifest.json", manifest_text()), stored("job.json", golden_cards())});
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->job && opened->job->vdp);
  EXPECT_EQ(opened->notices, std::vector<std::string>());
  const core::Job& job = *opened->job;
  auto planned = plan::make_planner(job)->plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  EXPECT_TRUE(planned->notices.empty());
  for (const auto& binding : job.vdp->fields) {
    const auto& field = std::get<core::field_binding::Overlay>(binding);
    const core::Rect& card = planned->sheets[0].front[*field.cell_index].trim_rect_pt;
    EXPECT_NEAR(field.rect_pt.x - card.x, 10 * 72 / 25.4, 1e-6) << *field.cell_index;
    EXPECT_NEAR(field.rect_pt.y - card.y, 10 * 72 / 25.4, 1e-6) << *field.cell_index;
  }
}

// A project saved by the version that stood the block at the gripper, its names 5 mm in
// on their cards there and so off them as they now stand, has them carried to the centred
// cards.
TEST(OpenProject, CarriesTheNamesOfAJobSavedAtTheGripperToItsCentredCards) {
  constexpr double kMm = 72 / 25.4;
  auto [job, drop] = names_on_the_block_at_the_gripper();
  for (auto& binding : job.vdp->fields) std::get<core::field_binding::Overlay>(binding).rect_pt.y -= 15 * kMm;
  auto opened = open_zip({stored("manifest.json", manifest_of_version(kPlacedAtGripperSchema)),
                          stored("job.json", core::to_json_text(job))});
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->notices, std::vector<std::string>());
  auto planned = plan::make_planner(*opened->job)->plan(*opened->job);
  ASSERT_TRUE(planned) << planned.error().message();
  EXPECT_TRUE(planned->notices.empty());
  for (const auto& binding : opened->job->vdp->fields) {
    const auto& field = std::get<core::field_binding::Overlay>(binding);
    const core::Rect& card = planned->sheets[0].front[*field.cell_index].trim_rect_pt;
    EXPECT_NEAR(field.rect_pt.y - card.y, 5 * kMm, 1e-6) << *field.cell_index;
  }
}

// Stored names that fit their cards where the earlier version placed the block as well as
// where it stands now are left where they are, and the open says so once, naming the job
// and how far off they may print. A project saved by this version was laid out as it
// prints: nothing is carried over or said, whatever its placements.
TEST(OpenProject, SaysSoWhenAStoredJobsFieldsFitEitherBlockAndCarriesNothingOfItsOwnVersion) {
  const auto [unsure, lift] = names_on_the_block_at_the_gripper();
  ASSERT_NEAR(lift * 25.4 / 72, 13.5, 0.05);
  const std::string unsure_text = core::to_json_text(unsure);
  auto opened = open_zip({stored("manifest.json", manifest_text()), stored("job.json", unsure_text)});
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(core::to_json_text(*opened->job), unsure_text);
  EXPECT_EQ(
      opened->notices,
      std::vector<std::string>{
          "The job 'Club cards' was saved by an earlier version, and its data-merge fields and barcodes fit their "
          "cards both where it placed the cards and where they stand now: if they were laid out on the earlier "
          "cards, they print up to 13.5 mm off. Check them on the sheet before printing."});

  for (const std::string& job : {unsure_text, golden_cards()}) {
    auto current = open_zip({stored("manifest.json", manifest_of_version(kSchemaVersion)), stored("job.json", job)});
    ASSERT_TRUE(current) << current.error().message();
    EXPECT_EQ(core::to_json_text(*current->job),
              core::to_json_text(*core::read_json<core::Job>(*core::parse_json(job))));
    EXPECT_EQ(current->notices, std::vector<std::string>());
  }
}

}  // namespace
}  // namespace folv::project
