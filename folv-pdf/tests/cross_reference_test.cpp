// The file's own cross-reference, read without the parser: the parser's table where the
// file is plainly sound, none where the parser would have to repair or decrypt it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>

#include "child_process.hpp"
#include "cross_reference.hpp"
#include "fixtures.hpp"
#include "folv/pdf/reader.hpp"
#include "qpdf_view.hpp"

namespace folv::pdf {
namespace {

using testing::TempDir;

// The bytes are copied into a Buffer that the input source owns and frees (the `true`), so a
// caller may pass a temporary string and drop it at once.
std::shared_ptr<InputSource> source_of(const std::string& bytes) {
  auto* copy = new Buffer(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy->getBuffer());
  return std::make_shared<BufferInputSource>("test.pdf", copy, true);
}

// The parser's table as (number, generation, type, offset or object stream) rows.
std::vector<testing::XrefRow> parser_table(const std::string& bytes) {
  QPDF qpdf;
  // This only keeps warnings from being printed. They are still recorded, so the check after the
  // read can see them.
  qpdf.setSuppressWarnings(true);
  qpdf.processInputSource(source_of(bytes));
  // A warning here would mean the parser had to repair the file, and its table would then be no
  // measure of a plain reading.
  EXPECT_FALSE(qpdf.anyWarnings());
  return testing::qpdf_table(qpdf);
}

// The parser's trailer's /Root.
ObjectId parser_root(const std::string& bytes) {
  QPDF qpdf;
  qpdf.processInputSource(source_of(bytes));
  const QPDFObjGen root = qpdf.getTrailer().getKey("/Root").getObjGen();
  return ObjectId{static_cast<std::uint32_t>(root.getObj()), static_cast<std::uint16_t>(root.getGen())};
}

// Puts the slots in the row form of the parser's table. The rows keep the table's order and are
// compared as vectors, so order counts as well as content.
std::vector<testing::XrefRow> own_table(const CrossReference& xref) {
  std::vector<testing::XrefRow> rows;
  for (const XrefSlot& slot : xref.table) rows.emplace_back(slot.number, slot.generation, slot.type, slot.offset());
  return rows;
}

// Objects 1 to 5, in order; the bodies refer to one another by these numbers. None of them refers
// to object 5, so an update can free it without breaking the page. The /Length of 16 is exactly "0
// g 0 0 5 5 re f", without the line end before "endstream".
const std::vector<std::string> kObjects = {
    "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
    "<< /Length 16 >>\nstream\n0 g 0 0 5 5 re f\nendstream", "<< /Producer (test) >>"};

// `base` with an incremental update: object 3 written again, object 5 freed.
std::string updated(const std::string& base) {
  // The keyword and its line end are 10 bytes, and the conversion stops at the first byte that is
  // no digit. What follows the number does not matter, so a base without "%%EOF" or with CR LF
  // after it works too.
  const std::size_t prev = std::stoul(base.substr(base.rfind("startxref\n") + 10));
  std::string out = base;
  // The new object 3 is the first thing appended, so its offset equals the size of the base. The
  // tests rely on this when they look for `classic.size()`.
  const std::size_t page = out.size();
  out += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 4 0 R >>\nendobj\n";
  const std::size_t xref = out.size();
  // Three subsections of one entry each, for objects 0, 3 and 5. An entry must take exactly 20
  // bytes: 10 digits, a space, 5 digits, a space, the kind, a space and the line end.
  out += fmt::format("xref\n0 1\n0000000000 65535 f \n3 1\n{:010} 00000 n \n5 1\n0000000000 00001 f \n", page);
  // Objects 1, 2 and 4 are not in the new table and are found only through /Prev, which leads to
  // the base's own.
  out += fmt::format("trailer\n<< /Size 6 /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n", prev, xref);
  return out;
}

// Written by qpdf from the classic file: its output as `flags` ask for it.
std::string rewritten(const std::string& base, const std::string& flags) {
  TempDir dir;
  testing::write_bytes(dir / "in.pdf", base);
  const auto run = testing::run_tool(
      fmt::format("qpdf {} {} {}", flags, testing::quote(dir / "in.pdf"), testing::quote(dir / "out.pdf")));
  // An ASSERT cannot be used in a function that returns a value. If the tool fails, its output is
  // reported here and the function still goes on to read the result.
  EXPECT_EQ(run.status, 0) << run.output;
  return testing::read_bytes(dir / "out.pdf");
}

// Covers the forms a sound table comes in: one table, a chain through /Prev, a cross-reference
// stream, and linearized files of both kinds. Each is compared with the parser twice, first as a
// table and then object by object through a document read on demand.
TEST(CrossReference, ASoundFileGivesTheParsersTableAndTrailer) {
  const std::string classic = testing::pdf_from_objects(kObjects);
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"classic table", classic},
      {"incremental update", updated(classic)},
      {"cross-reference stream", rewritten(classic, "--object-streams=generate")},
      {"linearized", rewritten(classic, "--linearize")},
      {"linearized with object streams", rewritten(classic, "--linearize --object-streams=generate")},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    auto xref = read_cross_reference(source_of(file.bytes));
    ASSERT_TRUE(xref);
    EXPECT_EQ(own_table(*xref), parser_table(file.bytes));
    // The version is the three characters after "%PDF-", such as "1.5", at offsets 5 to 7.
    EXPECT_EQ(xref->version, file.bytes.substr(5, 3));
    EXPECT_EQ(*xref->trailer.get("Root"), Object(parser_root(file.bytes)));
    // Each entry yields the parser's object.
    auto document = parse_document(file.bytes, "test.pdf", {.scope = ReadScope::OnDemand});
    ASSERT_TRUE(document) << document.error().text();
    QPDF qpdf;
    qpdf.processInputSource(source_of(file.bytes));
    // An empty string means that no difference was found; otherwise the text shows up in the
    // failure.
    EXPECT_EQ(testing::first_difference(*document, qpdf, 100), "");
  }
  // The update's page is the newer one, and the freed object is gone.
  auto update = read_cross_reference(source_of(updated(classic)));
  ASSERT_TRUE(update);
  EXPECT_EQ(find_slot(update->table, QPDFObjGen(5, 0)), nullptr);
  EXPECT_EQ(find_slot(update->table, QPDFObjGen(3, 0))->offset(), static_cast<qpdf_offset_t>(classic.size()));
}

// Each case makes one edit to a sound file and expects no table. Except for the junk put in front,
// the edits leave the objects' bytes where they were, so a refusal comes from the edit named and
// not from shifted offsets.
TEST(CrossReference, AnythingTheParserWouldRepairOrDecryptIsLeftToIt) {
  const std::string classic = testing::pdf_from_objects(kObjects);
  // Replaces the last occurrence, which picks the trailer or the end of the table over earlier
  // matches. If the text is missing, the expectation names it before `replace` throws, so a case
  // cannot pass on an unedited file.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string bytes = classic;
    const std::size_t at = bytes.rfind(from);
    EXPECT_NE(at, std::string::npos) << from;
    return bytes.replace(at, from.size(), to);
  };
  // The number, its line end and "%%EOF": everything after the last keyword. Two cases below build
  // their own endings from it.
  const std::string startxref = classic.substr(classic.rfind("startxref\n") + 10);
  const std::size_t xref = std::stoul(startxref);
  // The valid /Size is 6, one more than the highest object number, 5, so 5 is already too small.
  // The NUL case gives its string a length of 6, as the literal would otherwise end before the
  // NUL.
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"startxref a byte off", with(fmt::format("startxref\n{}", xref), fmt::format("startxref\n{}", xref + 1))},
      {"/Size below the highest number", with("/Size 6", "/Size 5")},
      {"/Size missing", with("/Size 6 ", "")},
      {"hybrid file", with("/Root 1 0 R", "/Root 1 0 R /XRefStm 9")},
      {"encrypted", with("/Root 1 0 R", "/Root 1 0 R /Encrypt 5 0 R")},
      {"entry of 19 bytes", with("00000 n \n", "00000 n\n")},
      {"entry of fewer digits", with("\n0000000000 65535 f \n", "\n0 65535 f \n")},
      {"entry of unknown kind", with("00000 n \n", "00000 x \n")},
      {"junk before the header", "junk\n" + classic},
      {"no startxref", with("startxref", "startxrex")},
      {"startxref run on into its number", with("startxref\n", "startxref")},
      {"a NUL after the xref keyword", with("\nxref\n", std::string("\nxref\0", 6))},
      {"a trailer that opens a stream", with(">>\nstartxref", ">>\nstream\nendstream\nstartxref")},
      {"a byte glued to the startxref number",
       with(startxref, startxref.substr(0, startxref.find('\n')) + "\xea%%EOF\n")},
      {"/Prev to itself", with("/Size 6", fmt::format("/Size 6 /Prev {}", xref))},
      {"a count the file cannot hold", with("xref\n0 6", "xref\n0 99999999")},
      {"a subsection after a stray byte", with("\ntrailer", "\nt0 1\n0000000000 65535 f \ntrailer")},
      // The parser reads a subsection's header through 50 bytes.
      {"white space past the header's window", with("xref\n0 6", "xref\n0 6" + std::string(48, ' '))},
      {"a table of no subsection", with(classic.substr(classic.rfind("\nxref\n")),
                                        "\nxref\ntrailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n" + startxref)},
  };
  for (const auto& file : files) {
    EXPECT_FALSE(read_cross_reference(source_of(file.bytes))) << file.name;
  }
}

// Where the parser passes over a damaged last revision for an older "startxref", the bytes
// before the offset given are what it reads: the prefix alone reads as the whole file does.
TEST(CrossReference, APassedOverRevisionStartsWhereTheRevisionReadEnds) {
  const std::string classic = testing::pdf_from_objects(kObjects);
  // Works on its own copy and edits the last occurrence, so in an updated file the damage falls on
  // the newest revision and the older one stays whole.
  const auto damaged = [](std::string bytes, std::string_view from, std::string_view to) {
    return bytes.replace(bytes.rfind(from), from.size(), to);
  };
  // The line end after the update's offset becomes a byte that is neither digit nor white space,
  // so the number no longer ends cleanly.
  const auto glued = [&](const std::string& base) { return damaged(updated(base), "\n%%EOF\n", "\xea%%EOF\n"); };
  const std::string crlf = damaged(classic, "%%EOF\n", "%%EOF\r\n");
  // Drops the 6 bytes of "%%EOF\n", so the base ends with the line end after its number. The start
  // expected for it is one byte less than its size, right behind the last digit.
  const std::string no_eof = classic.substr(0, classic.size() - 6);
  // The comment line puts 2002 bytes between the older "%%EOF" and the update, which moves the
  // older "startxref" out of the file's last bytes.
  const std::string padded = classic + "%" + std::string(2000, 'x') + "\n";
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::uint64_t> start;
  } files[] = {
      {"a byte glued to the last number", glued(classic), classic.size()},
      {"the last keyword run on into its number", damaged(updated(classic), "startxref\n", "startxref"),
       classic.size()},
      {"an older revision ended by CR LF", glued(crlf), crlf.size()},
      {"an older revision without %%EOF", glued(no_eof), no_eof.size() - 1},
      {"a sound update", updated(classic), std::nullopt},
      {"no older startxref among the last bytes", glued(padded), std::nullopt},
  };
  // The box tells which revision was read: object 3 has [0 0 10 10] in the base and [0 0 20 20] in
  // the update.
  const auto page_box = [](const std::string& bytes) {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processInputSource(source_of(bytes));
    return qpdf.getObjectByID(3, 0).getKey("/MediaBox").unparse();
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::optional<std::uint64_t> start = passed_over_revision_start(file.bytes);
    EXPECT_EQ(start, file.start);
    if (start) {
      // Cutting the file at the start given must not change the page the parser finds.
      EXPECT_EQ(page_box(file.bytes.substr(0, *start)), page_box(file.bytes));
    }
  }
}

// A cross-reference stream of `rows` one-byte rows (/W [0 1 0]), all of them zeros.
std::string xref_stream_of_rows(std::size_t rows) {
  const std::string zeros(rows, '\0');
  // `size` goes in as the room available and comes out as the length written, so the string is cut
  // to it afterwards.
  uLongf size = compressBound(zeros.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
            zeros.size(), 9);
  packed.resize(size);
  std::string out = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const std::size_t xref = out.size();
  // Without an /Index the stream covers objects 0 to /Size - 1, so /Size alone claims all the
  // rows. The offset in "startxref" is that of this object.
  out += fmt::format("3 0 obj\n<< /Type /XRef /Size {} /W [0 1 0] /Root 1 0 R /Filter /FlateDecode /Length {} >>\n",
                     rows, packed.size());
  out += "stream\n" + packed + fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", xref);
  return out;
}

// 2^26 rows in a file of 65 KB: decoded and reserved for, they would take 1.5 GB. They are
// refused unread, and the file is the parser's, which refuses it too, at once.
TEST(CrossReference, RowsTheFileCannotHoldAreNeitherDecodedNorReserved) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than a limit leaves";
#else
  const std::string bytes = xref_stream_of_rows(std::size_t{1} << 26);
  // Guards the premise of the test: the file has to stay tiny beside the 64 MiB its rows decode
  // to.
  ASSERT_LT(bytes.size(), 100'000u);
  const auto start = std::chrono::steady_clock::now();
  // Has to be set before the EXPECT_EXIT below, which reads it to decide how the child is started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(testing::exit_with_report([&] {
                // The limit comes before either read. 256 MiB of further address space is far
                // below the 1.5 GB the rows would need, so reserving for them would fail in the
                // child instead of passing unnoticed.
                testing::limit_address_space(std::uint64_t{256} << 20);
                auto xref = read_cross_reference(source_of(bytes));
                auto document = parse_document(bytes, "rows.pdf", {.scope = ReadScope::OnDemand});
                return fmt::format("{}; {}", xref ? "read" : "left to the parser",
                                   document ? "opened" : "refused: " + document.error().text());
              }),
              ::testing::ExitedWithCode(0), ::testing::StartsWith("left to the parser; refused: "));
  // The time includes starting the child, which runs this test again from its beginning and so
  // builds the file a second time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
#endif
}

// The export's documents of one input read its table once while any of them holds it; a
// file changed since is read again.
TEST(CrossReference, DocumentsOfOneFileShareItsTableWhileItIsHeld) {
  TempDir dir;
  const auto path = dir / "in.pdf";
  const std::string classic = testing::pdf_from_objects(kObjects);
  // Opens the file anew on each call, so the identity is that of the file as it stands then, not
  // as it was first written.
  const auto identity = [&] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    auto identity = identity_of(fd);
    ::close(fd);
    return identity;
  };
  testing::write_bytes(path, classic);
  auto first = shared_cross_reference(source_of(classic), identity());
  ASSERT_TRUE(first);
  // `first` is still alive here, which is what lets the second call return the same table.
  EXPECT_EQ(shared_cross_reference(source_of(classic), identity()), first);
  testing::write_bytes(path, updated(classic));
  auto changed = shared_cross_reference(source_of(updated(classic)), identity());
  ASSERT_TRUE(changed);
  // The old table is still held at this point, so the new one is due to the changed identity and
  // not to the first having been dropped.
  EXPECT_NE(changed, first);
  EXPECT_EQ(find_slot(changed->table, QPDFObjGen(5, 0)), nullptr);
}

}  // namespace
}  // namespace folv::pdf
