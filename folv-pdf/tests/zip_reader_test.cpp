#include "folv/io/zip_reader.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "zip_fixture.hpp"

namespace folv::pdf {
namespace {

using testing::LocalHeader;
using testing::RawEntry;
using testing::stored;
using testing::TempDir;

std::expected<io::ZipReader, io::ZipError> open_zip(const TempDir& dir, const std::string& bytes) {
  testing::write_bytes(dir / "a.zip", bytes);
  return io::ZipReader::open(dir / "a.zip");
}

// What a read handed to its sink, and how it ended.
struct Read {
  std::string bytes;
  std::expected<void, io::ZipError> result;
};

Read read_entry(const io::ZipReader& zip, std::uint64_t index, std::uint64_t max, std::size_t stop_after = SIZE_MAX) {
  Read read;
  read.result = zip.read(index, max, [&](std::string_view chunk) {
    read.bytes.append(chunk);
    return read.bytes.size() < stop_after;
  });
  return read;
}

TEST(ZipReader, ReadsEntriesWithinTheirBoundAndStopsWhereTheSinkSays) {
  TempDir dir;
  const std::string big(200'000, 'b');
  RawEntry deflated{.name = "big", .data = testing::deflated(big), .method = 8};
  deflated.size = static_cast<std::uint32_t>(big.size());
  deflated.crc = testing::crc_of(big);
  auto zip = open_zip(dir, testing::zip_of({stored("small", "abc"), deflated}));
  ASSERT_TRUE(zip) << zip.error().text;
  ASSERT_EQ(zip->count(), 2u);
  EXPECT_EQ(zip->locate("big").value(), 1u);
  EXPECT_EQ(zip->locate("absent").value(), std::nullopt);

  EXPECT_EQ(zip->read_whole(0, 3).value(), "abc");
  EXPECT_EQ(zip->read_whole(1, big.size()).value(), big);
  // Refused on what the entry declares, before any of it is read.
  const Read too_large = read_entry(*zip, 1, big.size() - 1);
  ASSERT_FALSE(too_large.result);
  EXPECT_EQ(too_large.result.error().kind, io::ZipError::Kind::TooLarge);
  EXPECT_EQ(too_large.result.error().size, big.size());
  EXPECT_EQ(too_large.result.error().max, big.size() - 1);
  EXPECT_TRUE(too_large.bytes.empty());
  // A sink that has seen enough ends the read without a failure.
  const Read stopped = read_entry(*zip, 1, big.size(), 1);
  EXPECT_TRUE(stopped.result);
  EXPECT_LT(stopped.bytes.size(), big.size());
}

TEST(ZipReader, RefusesDataThatDoesNotMatchItsHeaders) {
  TempDir dir;
  RawEntry bomb{.name = "bomb", .data = testing::deflated(std::string(16 << 20, '\0')), .method = 8};
  bomb.size = 1000;
  bomb.crc = testing::crc_of(std::string(1000, '\0'));
  RawEntry short_entry = stored("short", "x");
  short_entry.size = 1000;
  RawEntry changed = stored("changed", "abc");
  changed.crc ^= 1;
  const struct {
    RawEntry entry;
    std::string text;
    std::size_t bytes;  // handed to the sink before the failure
  } cases[] = {
      {bomb, "entry is longer than its declared size", 1000},
      {short_entry, "Zip archive inconsistent", 1},
      {changed, "CRC error", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.name);
    auto zip = open_zip(dir, testing::zip_of({c.entry}));
    ASSERT_TRUE(zip) << zip.error().text;
    const Read read = read_entry(*zip, 0, UINT64_MAX);
    ASSERT_FALSE(read.result);
    EXPECT_EQ(read.result.error().kind, io::ZipError::Kind::Io);
    EXPECT_EQ(read.result.error().text, c.text);
    EXPECT_EQ(read.bytes.size(), c.bytes);
  }
}

// Archives that the common readers open: a local header whose time differs from the
// central directory's, a data descriptor's local header with its CRC-32 or sizes left
// empty or filled. An offset given in a ZIP64 field leads to its local header too.
TEST(ZipReader, OpensWhatOtherReadersOpen) {
  TempDir dir;
  const auto entry = [](std::string name, std::string bytes, LocalHeader local, std::uint16_t flags = 0) {
    RawEntry e = stored(std::move(name), std::move(bytes));
    e.local = std::move(local);
    e.flags = flags;
    return e;
  };
  constexpr std::uint16_t kDescriptor = 8;
  auto zip = open_zip(
      dir, testing::zip_of({
               entry("time", "t", {.time = 0x6000}),
               entry("crc empty", "c", {.crc = 0}, kDescriptor),
               entry("sizes empty", "s", {.compressed = 0, .size = 0}, kDescriptor),
               entry("all empty", "a", {.crc = 0, .compressed = 0, .size = 0}, kDescriptor),
               RawEntry{.name = "far", .data = "f", .crc = testing::crc_of("f"), .size = 1, .zip64_offset = true},
           }));
  ASSERT_TRUE(zip) << zip.error().text;
  ASSERT_EQ(zip->count(), 5u);
  const std::string held[] = {"t", "c", "s", "a", "f"};
  for (std::uint64_t i = 0; i < zip->count(); ++i) EXPECT_EQ(zip->read_whole(i, 10).value(), held[i]) << i;
  EXPECT_EQ(zip->locate("far").value(), 4u);
  EXPECT_EQ(zip->locate("crc empty").value(), 1u);
}

TEST(ZipReader, RefusesWhatIsNoSoundArchive) {
  TempDir dir;
  const std::string sound = testing::zip_of({stored("a", "1"), stored("b", "2")});
  const std::string other = testing::zip_of({stored("a", "other"), stored("b", "2")});
  std::string damaged = sound;
  damaged[sound.find("PK\x03\x04", 1) + 3] = '\x05';  // the second entry's local header
  const struct {
    std::string what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", "invalid Zip archive: Could not find EOCD"},
      {"text", "not an archive", "invalid Zip archive: Could not find EOCD"},
      {"local header signature", damaged, "invalid Zip archive: entry \"b\" has no local header at offset 32"},
      {"local header name",
       testing::zip_of(
           {stored("a", "1"),
            RawEntry{.name = "b", .data = "2", .crc = testing::crc_of("2"), .size = 1, .local = {.name = "c"}}}),
       "invalid Zip archive: entry \"b\" is named \"c\" in its local header"},
      // Archives that one reader reads one way and another another way.
      {"two entries of one name", testing::zip_of({stored("a", "1"), stored("b", "2"), stored("a", "3")}),
       "invalid Zip archive: two entries are named \"a\""},
      {"names that differ in case only",
       testing::zip_of({stored("xl/Workbook.xml", "1"), stored("xl/workbook.xml", "2")}),
       "invalid Zip archive: entries \"xl/Workbook.xml\" and \"xl/workbook.xml\" differ only in letter case or folder separator"},
      {"a long name twice",
       testing::zip_of({stored(std::string(10000, 'n'), "1"), stored(std::string(10000, 'n'), "2")}),
       "invalid Zip archive: two entries are named \"" + std::string(199, 'n') + "\u2026 (9802 more bytes)"},
      {"two archives one after the other", sound + other,
       fmt::format("invalid Zip archive: the file goes on past the end record of its central directory at offset {} "
                   "({} more bytes)",
                   sound.size() - 22, other.size())},
      {"bytes after the end record", sound + "x",
       fmt::format("invalid Zip archive: the file goes on past the end record of its central directory at offset {} "
                   "(1 more bytes)",
                   sound.size() - 22)},
      {"an archive behind other bytes", "x" + sound, "invalid Zip archive: Could not find EOCD"},
  };
  for (const auto& c : cases) {
    auto zip = open_zip(dir, c.bytes);
    ASSERT_FALSE(zip) << c.what;
    EXPECT_EQ(zip.error().kind, io::ZipError::Kind::Zip) << c.what;
    EXPECT_EQ(zip.error().text, c.text) << c.what;
  }
  auto folder = io::ZipReader::open(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, io::ZipError::Kind::Zip);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto fifo = io::ZipReader::open(dir / "fifo");  // returns at once
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().kind, io::ZipError::Kind::Io);
  EXPECT_EQ(fifo.error().text, "not a regular file");
}

}  // namespace
}  // namespace folv::pdf
