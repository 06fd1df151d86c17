/*
 * Checks a spool on its own and then as the backing of PDF streams. Bytes go in through append,
 * which answers the offset where they start, and come back through copy, piece by piece. The same
 * offset and a length make up the run that a spooled stream holds in place of its data.
 * Serializing such a stream must give the same file as serializing one held in memory.
 */
#include "folv/pdf/spool.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/serializer.hpp"

namespace folv::pdf {
namespace {

using testing::TempDir;

// Joins the pieces that copy hands to the callback. A failed copy returns its error and drops
// whatever was already collected.
std::expected<std::string, PdfError> read_all(const Spool& spool, std::uint64_t offset, std::uint64_t count) {
  std::string out;
  auto copied = spool.copy(offset, count, [&](std::string_view piece) {
    out += piece;
    return std::expected<void, PdfError>();
  });
  if (!copied) return std::unexpected(copied.error());
  return out;
}

TEST(Spool, GivesBackWhatWasAppendedAndLeavesNoFile) {
  TempDir dir;
  auto spool = Spool::create(dir.path());
  ASSERT_TRUE(spool) << spool.error().text();
  EXPECT_EQ((*spool)->append("first").value(), 0u);
  // Longer than two pieces and no multiple of the piece size, so a full piece and a short last one
  // both occur.
  const std::string large(Spool::kPiece * 2 + 17, 'x');
  EXPECT_EQ((*spool)->append(large).value(), 5u);
  EXPECT_EQ((*spool)->size(), 5 + large.size());
  EXPECT_EQ(read_all(**spool, 0, 5).value(), "first");
  EXPECT_EQ(read_all(**spool, 5, large.size()).value(), large);
  // Crosses the border between the two appends: "st" ends the first, "xx" starts the second.
  EXPECT_EQ(read_all(**spool, 3, 4).value(), "stxx");
  // Nothing beyond what was written.
  EXPECT_FALSE(read_all(**spool, 4, large.size() + 2));
  // One past the end is refused even for zero bytes.
  EXPECT_FALSE(read_all(**spool, large.size() + 6, 0));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  EXPECT_FALSE(Spool::create(dir.path() / "missing"));
}

TEST(Spool, ASpooledStreamIsWrittenAsTheSameStreamHeld) {
  TempDir dir;
  auto spool = Spool::create(dir.path());
  ASSERT_TRUE(spool);
  const std::string encoded = flate_encode(std::string(100'000, 'a')).value();
  (*spool)->append("unrelated");
  // The bytes appended before make this offset 9, so a writer that ignored it would emit the wrong
  // data.
  const std::uint64_t offset = (*spool)->append(encoded).value();
  const Dictionary dict{{"Filter", Object::name("FlateDecode")}};

  auto document_with = [&](Stream stream) {
    Document document;
    document.version = "1.7";
    document.set(ObjectId{1, 0}, Object(std::move(stream)));
    return document;
  };
  const Document held = document_with(Stream::make(dict, encoded, true));
  const Document spooled = document_with(Stream::make_spooled(dict, SpooledBytes{*spool, offset, encoded.size()}));
  for (const XrefForm xref : {XrefForm::Table, XrefForm::Stream}) {
    const WriteOptions options{xref, true};
    EXPECT_EQ(serialize(spooled, options).value(), serialize(held, options).value());
  }
  EXPECT_TRUE(spooled.find(ObjectId{1, 0})->as_stream()->bytes().empty());

  // A copy keeps its run; streams are equal by their runs, never to held ones.
  const Stream run = Stream::make_spooled(dict, SpooledBytes{*spool, offset, encoded.size()});
  const Stream copy = run;
  ASSERT_NE(copy.spooled(), nullptr);
  EXPECT_EQ(copy.spooled()->offset, offset);
  EXPECT_EQ(copy, Stream::make_spooled(dict, SpooledBytes{*spool, offset, encoded.size()}));
  EXPECT_NE(run, Stream::make_spooled(dict, SpooledBytes{*spool, 0, encoded.size()}));
  EXPECT_NE(run, Stream::make(dict, std::string(), true));
  EXPECT_EQ(Stream::make(dict, encoded, true).spooled(), nullptr);

  // A stream whose bytes are not all in the spool is not written.
  const Document short_spool =
      document_with(Stream::make_spooled(dict, SpooledBytes{*spool, offset, encoded.size() + 1}));
  // This run was appended last, so one byte more reaches past the end of the spool.
  EXPECT_FALSE(serialize(short_spool));
}

}  // namespace
}  // namespace folv::pdf
