/*
 * Checks how documents held in memory become PDF bytes, either whole or object by object, and how
 * files are replaced through temporary ones. Most serializer tests build a document, write it and
 * parse the bytes again, so that the reader judges the writer; others compare exact spellings or
 * ask qpdf. The incremental tests follow one order: begin with a sink that receives the bytes,
 * reserve a number, write the object under it, and finish with the document that holds the rest.
 * Shortage of memory and an unwritable folder are provoked in a child process, a file size limit
 * in this one and then lifted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "child_process.hpp"
#include "fixtures.hpp"
#include "pdf_file.hpp"
#include "folv/core/text.hpp"
#include "folv/io/atomic_file.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/pdf/spool.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folv/pdf/syntax.hpp"
#include "unwritable_folder.hpp"

namespace folv::pdf {
namespace {

using testing::quote;
using testing::run_tool;
using testing::TempDir;

// A parse failure is recorded and an empty document returned, so the caller runs on and its
// lookups find nothing. The message calls `error()` only when the check fails, which is when there
// is an error to read.
Document read_back(const std::string& bytes) {
  auto document = parse_document(bytes, "mem");
  EXPECT_TRUE(document) << document.error().text();
  return document ? std::move(*document) : Document();
}

// On failure the empty string stands in for the bytes, since a function returning a value cannot
// use ASSERT.
std::string serialized(const Document& document, WriteOptions options = {}) {
  auto bytes = serialize(document, options);
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes ? *bytes : std::string();
}

TEST(Serializer, SpellsValuesSoTheyReadBack) {
  // The values cover delimiters and '#' inside a name, bytes outside ASCII, an unbalanced
  // parenthesis, a line break, a leading NUL (kept by the explicit length 4), very small and very
  // large reals, and a reference within an array.
  const Object values[] = {
      Object::name("With space#and/slash"),
      Object::name("\xc3\xa9t\xc3\xa9"),
      Object::string("(unbalanced \\ paren\r\nline)"),
      Object::string(std::string("\x00\xff\xfe\x01", 4), StringFormat::Hexadecimal),
      Object::string(""),
      Object::real(0.1f),
      Object::real(-1.5e-5f),
      Object::real(3.4e20f),
      Object::integer(std::numeric_limits<std::int64_t>::min() + 1),
      Object::boolean(false),
      Object(),
      Object(Array{Object(ObjectId{1, 0}), Object(Dictionary{{"K", Object(Array{})}})}),
  };
  for (XrefForm xref : {XrefForm::Table, XrefForm::Stream}) {
    Document document;
    document.trailer.set("Root", Object(document.add(Dictionary{{"Type", Object::name("Catalog")}})));
    for (const Object& value : values) document.add(value);
    Document back = read_back(serialized(document, {.xref = xref}));
    // Equality here is strict about kinds: 3.4e20 has an integral value but must come back as a
    // real, and 0.1f must come back as the very same float.
    for (const auto& [id, object] : document.objects()) {
      ASSERT_NE(back.find(id), nullptr);
      EXPECT_EQ(*back.find(id), object) << to_pdf_syntax(object);
    }
  }
}

// A real is spelled with its shortest digits, an integral one taking the shorter road
// below 2^23: both roads spell the same, negative zero included, and from 2^31 on it
// keeps a decimal point.
TEST(Serializer, SpellsRealsWithTheirShortestDigits) {
  const auto spelled = [](float value) {
    std::string out;
    syntax::append_object(out, Object::real(value));
    return out;
  };
  // 8388607 and 8388608 sit on either side of 2^23. For 2147483648 the shortest digits are
  // 2147483600: the next float below is 128 away, so a number only 48 below still reads back as
  // 2^31. 8388607.5 has a fraction just under the limit, where floats are half a unit apart.
  const std::pair<float, std::string_view> cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1.0f, "1"},
      {-612.0f, "-612"},
      {8388607.0f, "8388607"},
      {8388608.0f, "8388608"},
      {-8388609.0f, "-8388609"},
      {1e9f, "1000000000"},
      {2147483648.0f, "2147483600.0"},
      {0.5f, "0.5"},
      {-0.1f, "-0.1"},
      {1.5e-7f, "0.00000015"},
      {8388607.5f, "8388607.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(spelled(value), text) << value;
  // Each integer of this range is exact in a float, so the cast loses nothing. Steps of 997 sample
  // 16828 values of both signs and compare them with an independent spelling.
  for (std::int32_t n = -(1 << 23); n <= (1 << 23); n += 997) {
    const auto value = static_cast<float>(n);
    EXPECT_EQ(spelled(value), core::text::display(value)) << n;
  }
}

// A '#' that starts no escape (PDF 1.0 names such as /Im#1) reaches the model as a NUL;
// written back as that '#', the name is spelled as the file and any content copied
// unchanged spell it (an escaped ordinary character comes out plain), and reads back to
// the same value. A NUL before two hex digits can
// only have come from "#00", and keeps that spelling.
TEST(Serializer, WritesANameWithAStrayNumberSignAsTheFileSpelledIt) {
  // In the last case "#41" is a complete escape for 'A' and comes out plain, while the "#4" after
  // it lacks a second digit and stays. In "/A#g1" the 'g' is no hex digit, so nothing is decoded.
  const std::pair<std::string, std::string> spelled[] = {
      {"/Im#1", "/Im#1"}, {"/Im#", "/Im#"}, {"/A#2", "/A#2"}, {"/A#g1", "/A#g1"}, {"/A#41#4", "/AA#4"}};
  for (const auto& [name, spelling] : spelled) {
    Document source = read_back(testing::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R /Case 3 0 R >>",
                                                           "<< /Type /Pages /Kids [] /Count 0 >>",
                                                           "<< " + name + " 1 >>"}));
    const Object* value = source.find({3, 0});
    ASSERT_NE(value, nullptr) << name;
    const std::string written = serialized(source);
    // The brackets and the value around the name pin the whole spelling, so a longer or
    // differently escaped name cannot match.
    EXPECT_NE(written.find("<<" + spelling + " 1>>"), std::string::npos) << name << " in\n" << written;
    Document back = read_back(written);
    EXPECT_EQ(*back.find({3, 0}), *value) << name;
  }
  std::string out;
  // The literal is split because "\012" would be read as one octal escape, a newline. The name is
  // 'A', NUL, '1', '2'; a bare '#' for the NUL would give "#12", which reads back as a single
  // byte.
  syntax::append_name(out, std::string("A\0" "12", 4));
  EXPECT_EQ(out, "/A#0012");
}

TEST(Serializer, CompressesOnlyStreamsNotYetEncoded) {
  std::string text(2000, 'x');
  Document document;
  // The three streams differ in what tells the serializer to leave them alone: the first has
  // nothing, the second only the flag passed as `true`, the third only a Filter entry.
  ObjectId raw = document.add(Stream::make({}, text));
  ObjectId marked = document.add(Stream::make({}, "stored as is", true));
  ObjectId filtered = document.add(Stream::make(Dictionary{{"Filter", Object::name("ASCIIHexDecode")}}, "414243>"));

  Document back = read_back(serialized(document));
  const Stream& deflated = *back.find(raw)->as_stream();
  EXPECT_EQ(*deflated.dict.get("Filter"), Object::name("FlateDecode"));
  EXPECT_LT(deflated.bytes().size(), text.size());
  // The first dereference takes the decoded data out of the result, the second reaches the string
  // behind it.
  EXPECT_EQ(**decode_stream(back, deflated), text);
  EXPECT_EQ(back.find(marked)->as_stream()->bytes(), "stored as is");
  // The flag alone must not add a Filter: the bytes went out as they were, and naming a filter
  // would make readers decode them.
  EXPECT_FALSE(back.find(marked)->as_stream()->dict.contains("Filter"));
  EXPECT_EQ(**decode_stream(back, *back.find(filtered)->as_stream()), "ABC");

  Document plain = read_back(serialized(document, {.compress = false}));
  EXPECT_EQ(plain.find(raw)->as_stream()->bytes(), text);
}

TEST(Serializer, WritesTheLengthOfTheDataWhateverTheDictionarySays) {
  Document document;
  // The Length refers to object 40, which the document does not have, so copying the entry would
  // leave the length unresolved. The flag `true` keeps the data uncompressed, so the expected
  // length is the 3 bytes of "abc".
  ObjectId id = document.add(Object(
      Stream{Dictionary{{"Length", Object(ObjectId{40, 0})}}, std::make_shared<const std::string>("abc"), true}));
  EXPECT_EQ(*read_back(serialized(document)).find(id)->as_stream()->dict.get("Length"), Object::integer(3));
}

TEST(Serializer, FilesWithGapsAndGenerationsPassTheChecker) {
  TempDir dir;
  // Numbers 40 and 60 lie far beyond those of a two-page document, so the cross-reference data has
  // to describe unused numbers between them, and 40 also carries generation 3.
  Document document = testing::make_document(2);
  document.set({40, 3}, Object::integer(1));
  document.set({60, 0}, Object::string("tail"));
  document.version = "1.4";
  for (XrefForm xref : {XrefForm::Table, XrefForm::Stream}) {
    auto path = dir / "gaps.pdf";
    ASSERT_TRUE(write_file(document, path, {.xref = xref}));
    auto check = run_tool("qpdf --check " + quote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    Document back = read_back(testing::read_bytes(path));
    EXPECT_EQ(*back.find({40, 3}), Object::integer(1));
    // Cross-reference streams need PDF 1.5.
    EXPECT_EQ(back.version, xref == XrefForm::Table ? "1.4" : "1.5");
  }
}

TEST(Serializer, RefusesWhatPdfCannotExpress) {
  // An empty string means that the document was accepted, so the checks against "" below only
  // demand some refusal, whereas the others fix the message.
  auto refused = [](Document document) {
    auto bytes = serialize(document);
    return bytes ? std::string() : bytes.error().text();
  };
  Document nan;
  nan.set({3, 0}, Array{Object::real(std::nanf(""))});
  EXPECT_EQ(refused(nan), "object (3, 0) cannot be written: it holds a non-finite number or a nested stream");
  Document nested;
  // PDF allows a stream only as an indirect object, so one held directly as a dictionary's value
  // has no spelling.
  nested.set({1, 0}, Dictionary{{"S", Stream::make({}, "x")}});
  EXPECT_NE(refused(nested), "");
  Document infinite_in_stream;
  // The infinite number sits in the stream's own dictionary, which shows that the search for such
  // numbers covers streams and not just plain values.
  infinite_in_stream.set({2, 0}, Stream::make(Dictionary{{"Decode", Object::real(INFINITY)}}, "x"));
  EXPECT_NE(refused(infinite_in_stream), "");
  Document twice;
  // A cross-reference section has one entry for each number, so generations 0 and 1 of object 5
  // cannot both be listed.
  twice.set({5, 0}, Object());
  twice.set({5, 1}, Object());
  EXPECT_EQ(refused(twice), "object number 5 is stored under two generations");
  Document version;
  version.version = "1.x";
  EXPECT_EQ(refused(version), "invalid PDF version \"1.x\"");
}

// Objects spelled by the serializer, one among the document's and one past them, come out
// as the same objects held by the document would, in both forms.
TEST(Serializer, WritesSpelledObjectsAsTheObjectsTheySpell) {
  const std::vector<ObjectId> kids{{2, 0}, {4, 0}, {12, 0}};
  const Object kids_object(Array{Object(kids[0]), Object(kids[1]), Object(kids[2])});
  // Called anew for each use, so that both sides start from equal contents. Numbers 3 and 9 are
  // left free: 3 falls between held objects, 9 after the last one, 6.
  const auto document = [] {
    Document made;
    for (std::uint32_t number : {1u, 2u, 4u, 5u}) made.set({number, 0}, Dictionary{{"N", Object::integer(number)}});
    made.set({6, 0}, Stream::make({}, "0 0 1 1 re f"));
    made.trailer.set("Root", Object(ObjectId{1, 0}));
    return made;
  };
  Document held = document();
  held.set({3, 0}, Dictionary{{"Type", Object::name("Pages")}, {"Kids", kids_object}});
  held.set({9, 0}, kids_object);
  // Object 9 is listed before object 3 on purpose: the result must not depend on the order in
  // which spelled objects are given. The lambdas hold `kids` by reference, so it has to outlive
  // this array.
  const SpelledObject spelled[] = {
      {{9, 0},
       [&](std::string& out) {
         syntax::append_references(out, kids);
         return true;
       }},
      {{3, 0}, [&](std::string& out) {
         // This text has to follow the serializer's own spacing and key order to the letter,
         // because the outputs are compared byte for byte.
         out += "<</Type /Pages /Kids ";
         syntax::append_references(out, kids);
         out += ">>";
         return true;
       }}};
  for (XrefForm xref : {XrefForm::Table, XrefForm::Stream}) {
    SCOPED_TRACE(static_cast<int>(xref));
    auto bytes = serialize(document(), {.xref = xref}, spelled);
    ASSERT_TRUE(bytes) << bytes.error().text();
    // Equal bytes also mean equal offsets and cross-reference data, not just equal objects.
    EXPECT_EQ(*bytes, serialized(held, {.xref = xref}));
  }
}

TEST(Serializer, RefusesASpelledObjectUnderANumberTaken) {
  const auto spell_null = [](std::string& out) {
    out += "null";
    return true;
  };
  Document document;
  document.set({3, 0}, Object::integer(3));
  // A number may clash with the document's object or with another spelled one; (3, 1) against the
  // held (3, 0) is reported as a clash of generations instead. A function that returns false gets
  // the same error as a value that cannot be spelled.
  const struct {
    std::vector<SpelledObject> spelled;
    std::string error;
  } cases[] = {
      {{{{3, 0}, spell_null}}, "object number 3 is written twice"},
      {{{{4, 0}, spell_null}, {{4, 0}, spell_null}}, "object number 4 is written twice"},
      {{{{3, 1}, spell_null}}, "object number 3 is stored under two generations"},
      {{{{4, 0}, [](std::string&) { return false; }}},
       "object (4, 0) cannot be written: it holds a non-finite number or a nested stream"},
  };
  for (const auto& one : cases) {
    for (XrefForm xref : {XrefForm::Table, XrefForm::Stream}) {
      auto bytes = serialize(document, {.xref = xref}, one.spelled);
      ASSERT_FALSE(bytes) << one.error;
      EXPECT_EQ(bytes.error().text(), one.error);
    }
  }
  // The third source of a clash is a number already sent out by `write`, which only `finish` can
  // notice, as the spelled objects arrive there. The sink drops the bytes and reports success,
  // since only the error matters.
  auto serializer =
      IncrementalSerializer::begin("1.7", {}, [](std::string_view) { return std::expected<void, PdfError>(); });
  ASSERT_TRUE(serializer);
  Document numbers;
  const ObjectId id = reserve_number(numbers);
  ASSERT_TRUE(serializer->write(id, Object::integer(1), numbers));
  const SpelledObject again{id, spell_null};
  auto finished = std::move(*serializer).finish(numbers, {&again, 1});
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().text(), "object number 1 is written twice");
}

// Pages written one by one while their document is made, then the catalogue and the
// page tree: the file passes the checker and reads back with every page, in both forms,
// the Stream form packing the page dictionaries into object streams as they come.
TEST(IncrementalSerializer, WritesPagesAsTheyAreMadeAndTheDocumentAtTheEnd) {
  TempDir dir;
  constexpr int kPages = 250;
  for (XrefForm xref : {XrefForm::Table, XrefForm::Stream}) {
    Document document;
    std::string bytes;
    auto serializer = IncrementalSerializer::begin(document.version, {.xref = xref}, [&bytes](std::string_view part) {
      bytes += part;
      return std::expected<void, PdfError>();
    });
    ASSERT_TRUE(serializer);
    // The number of the page tree is taken before any page exists, because each page names it as
    // Parent although the object itself is stored only after the loop.
    const ObjectId root = reserve_number(document);
    Array kids;
    for (int i = 0; i < kPages; ++i) {
      const ObjectId content = reserve_number(document);
      ASSERT_TRUE(serializer->write(content, Stream::make({}, fmt::format("0.{} g 0 0 20 10 re f", i % 10)), document));
      const ObjectId page = reserve_number(document);
      // The height 10 + i makes every page distinct, so page 250 can be told by its height of 259
      // when it is read back.
      ASSERT_TRUE(serializer->write(page,
                                    Dictionary{{"Type", Object::name("Page")},
                                               {"Parent", Object(root)},
                                               {"MediaBox", Array{Object::integer(0), Object::integer(0),
                                                                  Object::integer(20), Object::integer(10 + i)}},
                                               {"Contents", Object(content)}},
                                    document));
      kids.push_back(Object(page));
    }
    // The Kids array is complete only now, so the tree node goes into the document and is written
    // by `finish` along with the catalogue.
    document.set(
        root,
        Dictionary{{"Type", Object::name("Pages")}, {"Kids", std::move(kids)}, {"Count", Object::integer(kPages)}});
    document.trailer.set("Root",
                         Object(document.add(Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(root)}})));
    ASSERT_TRUE(std::move(*serializer).finish(document));
    // Just the tree node and the catalogue are held; the 500 content streams and pages took
    // numbers from the document without being stored in it.
    EXPECT_TRUE(document.objects().size() == 2) << "the pages were never stored";

    const auto path = dir / "incremental.pdf";
    testing::write_bytes(path, bytes);
    auto check = run_tool("qpdf --check " + quote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    Document back = read_back(bytes);
    const auto pages = page_map(back);
    ASSERT_EQ(pages.size(), std::size_t{kPages});
    // Page numbers in the map start at 1, so `kPages` itself is the key of the last page.
    const Dictionary* last = back.dictionary(pages.at(kPages)).value();
    EXPECT_EQ(*last->get("MediaBox"), (Object(Array{Object::integer(0), Object::integer(0), Object::integer(20),
                                                    Object::integer(10 + kPages - 1)})));
    EXPECT_EQ(bytes.find("/ObjStm") != std::string::npos, xref == XrefForm::Stream);
  }
}

TEST(IncrementalSerializer, RefusesADocumentObjectUnderANumberWrittenBefore) {
  Document document;
  auto serializer =
      IncrementalSerializer::begin("1.7", {}, [](std::string_view) { return std::expected<void, PdfError>(); });
  ASSERT_TRUE(serializer);
  const ObjectId id = reserve_number(document);
  ASSERT_TRUE(serializer->write(id, Object::integer(1), document));
  // Reserving a number does not stop the document from storing an object under it later, so the
  // clash surfaces in `finish`, when the document's own objects are written.
  document.set(id, Object::integer(2));
  auto finished = std::move(*serializer).finish(document);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().text(), "object number 1 is written twice");
}

// Streams compressed in the background among spooled and stored ones and objects that are
// no streams (packed into object streams in the Stream form), written as they come and at
// the end: the bytes are those of compressing each stream as it is written. The objects
// handed to `write` die with the call, and they come faster than the worker compresses, so
// that the writing waits for it too.
TEST(IncrementalSerializer, CompressesInTheBackgroundToTheSameBytes) {
  TempDir dir;
  auto spool = Spool::create(dir.path());
  ASSERT_TRUE(spool);
  // Drawing operators with varying numbers: they compress, but not to nothing.
  std::string text;
  // The text grows to at least 512 KiB, so that the slices cut from it below always have their
  // full size.
  for (int k = 0; text.size() < (std::size_t{512} << 10); ++k)
    text += fmt::format("{} {} {} re f\n", k, k % 97, k % 13);
  const auto data = [&text](int i, std::size_t size) {
    // Each slice starts below 100000, for instance at 4099 for i = 1 and at 2475 for i = 25, and
    // the longest is 60000 bytes, so all lie well inside the text while neighbouring objects get
    // different data.
    return text.substr(static_cast<std::size_t>(i) * 4099 % 100000, size);
  };
  constexpr int kObjects = 600;
  std::vector<SpooledBytes> runs;
  // One run for each i with remainder 3, in rising order, so that i / 6 finds it again: 3 gives
  // run 0, 9 gives run 1. The spooled bytes must be appended before `object` can refer to them.
  for (int i = 3; i < kObjects; i += 6) {
    auto offset = (*spool)->append(data(i, 9000));
    ASSERT_TRUE(offset);
    runs.push_back({*spool, *offset, 9000});
  }
  const auto object = [&](int i) -> Object {
    switch (i % 6) {
      // Sizes vary between 4000 and 33999 bytes, such as 4000 + 47514 % 30000 = 21514 for i = 6,
      // so that compression jobs take unequal time and may end while other kinds of objects are
      // waiting.
      case 0: return Stream::make({}, data(i, 4000 + static_cast<std::size_t>(i) * 7919 % 30000));
      case 1: return Stream::make({{"Length", Object::integer(0)}, {"N", Object::integer(i)}}, data(i, 200));
      // The Filter entry is only a label here: the data is plain text, which does not matter
      // because these bytes are passed through and not decoded by this test.
      case 2: return Stream::make({{"Filter", Object::name("FlateDecode")}}, data(i, 5000), true);
      case 3:
        return Stream::make_spooled({{"Filter", Object::name("FlateDecode")}}, runs[static_cast<std::size_t>(i / 6)]);
      default:
        Array row;
        for (int k = 0; k < 40; ++k) row.push_back(Object::integer(i * k));
        return Dictionary{{"Row", Object(std::move(row))}};
    }
  };
  const auto written = [&](XrefForm xref, bool background) {
    Document document;
    std::string bytes;
    auto serializer = IncrementalSerializer::begin("1.7", {.xref = xref, .compress_in_background = background},
                                                   [&bytes](std::string_view part) {
                                                     bytes += part;
                                                     return std::expected<void, PdfError>();
                                                   });
    EXPECT_TRUE(serializer);
    // The first half goes through `write` as temporaries, the second is stored in the document and
    // written by `finish`, so both routes are compared.
    for (int i = 0; i < kObjects / 2; ++i)
      EXPECT_TRUE(serializer->write(reserve_number(document), object(i), document));
    for (int i = kObjects / 2; i < kObjects; ++i) document.add(object(i));
    // A large stream under a far number with generation 2 adds a gap in the numbering to the
    // comparison.
    document.set({5000, 2}, Stream::make({}, data(1, 60000)));
    EXPECT_TRUE(std::move(*serializer).finish(document));
    return bytes;
  };
  for (XrefForm xref : {XrefForm::Table, XrefForm::Stream}) {
    const std::string at_once = written(xref, false);
    const std::string in_background = written(xref, true);
    EXPECT_EQ(in_background.size(), at_once.size());
    EXPECT_TRUE(in_background == at_once);
    // The 600 numbered objects and number 5000 make 601 in both forms, so the containers that the
    // Stream form adds are not counted as objects of the document.
    EXPECT_EQ(read_back(in_background).objects().size(), std::size_t{kObjects + 1});
  }
}

// The compression of a stream finds no memory for its output: the write that waits for it
// names the object, and so does every call after. The work runs in a fresh image of the
// program, whose heap holds no free space that earlier tests left for the output to fit in.
TEST(IncrementalSerializer, ReportsAFailedCompressionFromThenOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than a limit leaves";
#else
  const auto work = [] {
    const auto text = [](const std::expected<void, PdfError>& result) {
      return result ? std::string("written") : result.error().text();
    };
    Document document;
    auto serializer =
        IncrementalSerializer::begin("1.7", {}, [](std::string_view) { return std::expected<void, PdfError>(); });
    // The order of reservation fixes the numbers: the small stream is 1 and the large one 2, the
    // number that the expected error names.
    const ObjectId first = reserve_number(document);
    const ObjectId large = reserve_number(document);
    // More than the queue may hold: its write waits for the compression.
    const Object data = Stream::make({}, std::string(std::size_t{48} << 20, 'x'));
    // The first stream starts the worker, before memory runs short.
    auto started = serializer->write(first, Stream::make({}, std::string(1000, 'y')), document);
    std::string report = text(started);
    if (started) {
      // The limit is set only after the 48 MiB of input exist and the first write has succeeded;
      // set earlier, it could make those steps fail instead of the compression.
      testing::limit_address_space(std::uint64_t{16} << 20);
      report = text(serializer->write(large, data, document));
      // An integer needs no compression, so its failure shows that the earlier error is kept and
      // not found anew.
      report += "\n" + text(serializer->write(reserve_number(document), Object::integer(1), document));
      report += "\n" + text(std::move(*serializer).finish(document));
    }
    return report;
  };
  const std::string failed = "cannot compress object 2: insufficient memory";
  // This style starts the program again for the child instead of only forking, which gives the
  // fresh heap the test depends on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The matcher demands that the child's whole error output equal the three lines, one for each
  // call made under the limit.
  EXPECT_EXIT(testing::exit_with_report(work), ::testing::ExitedWithCode(0),
              ::testing::Eq(failed + "\n" + failed + "\n" + failed));
#endif
}

TEST(WriteFile, ReplacesTheTargetAndLeavesNoTemporaryFiles) {
  TempDir dir;
  auto path = dir / "out.pdf";
  testing::write_bytes(path, "previous");
  ASSERT_TRUE(write_file(testing::make_document(1), path));
  EXPECT_TRUE(testing::read_bytes(path).starts_with("%PDF-1.7\n"));

  // A document that cannot be written leaves the previous file alone.
  Document bad;
  bad.set({1, 0}, Object::real(NAN));
  std::string before = testing::read_bytes(path);
  EXPECT_FALSE(write_file(bad, path));
  EXPECT_EQ(testing::read_bytes(path), before);
  // The target must be the only entry left, so neither the successful write nor the refused one
  // has left a temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // The parent folder does not exist and is not made on the way, so the write already fails at
  // creating its file.
  auto nowhere = write_file(testing::make_document(1), dir / "no-such-folder" / "out.pdf");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().text().starts_with("cannot create ")) << nowhere.error().text();
}

TEST(AtomicFile, UsesUniqueNamesBesideTheTarget) {
  TempDir dir;
  // Both files are open for the same target at once, so a name derived from the target alone would
  // make them collide.
  auto first = io::AtomicFile::create(dir / "a.pdf");
  auto second = io::AtomicFile::create(dir / "a.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->temp_path(), second->temp_path());
  EXPECT_EQ(first->temp_path().parent_path(), dir.path());
  EXPECT_TRUE(first->temp_path().filename().string().starts_with(".a.pdf."));
  ASSERT_TRUE(second->write("second"));
  ASSERT_TRUE(second->commit());
  EXPECT_EQ(testing::read_bytes(dir / "a.pdf"), "second");
  // The path is copied before `first` is moved from. Destroying the moved-to object without a
  // commit must remove the file.
  auto temp = first->temp_path();
  EXPECT_TRUE(std::filesystem::exists(temp));
  { io::AtomicFile dropped = std::move(*first); }
  EXPECT_FALSE(std::filesystem::exists(temp));
}

// The folder turns unwritable after the write: the commit's move and removal both fail, as
// does the removal of a write given up, and each error says which temporary file stays.
TEST(AtomicFile, ATemporaryThatCannotBeRemovedIsNamedInTheError) {
  // `before` is what precedes the common sentence about the temporary file: a commit also reports
  // why its move failed, while giving up has only the removal to report.
  struct Case {
    const char* end;
    std::function<std::string(io::AtomicFile&)> error;  // empty when the end succeeds
    std::string before;
  };
  const Case cases[] = {
      {"commit",
       [](io::AtomicFile& file) {
         auto committed = file.commit();
         return committed ? std::string() : committed.error().cause();
       },
       "Permission denied; "},
      {"abandon",
       [](io::AtomicFile& file) {
         auto abandoned = file.abandon();
         return abandoned ? std::string() : abandoned.error().text();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    TempDir dir;
    const std::filesystem::path folder = dir / "out";
    std::filesystem::create_directory(folder);
    // The child's status tells the outcomes apart: 2 for a failed preparation, 3 when no error
    // came, 0 when the report holds one. The folder is locked only after the write, since creating
    // the file needs the permission.
    const auto child = testing::in_unwritable_folder(folder, [&](const auto& make_unwritable, std::string& report) {
      auto file = io::AtomicFile::create(folder / "a.pdf");
      if (!file || !file->write("data")) return 2;
      if (!make_unwritable()) return testing::kCannotUnwrite;
      const std::string error = c.error(*file);
      if (error.empty()) return 3;
      // The temporary name is unique and known only to the child, so it travels as the first line
      // of the report, with the error text after it.
      report = file->temp_path().string() + "\n" + error;
      return 0;
    });
    // Some users, root for example, may write in spite of the folder's permissions, so the test is
    // skipped there and not failed.
    if (child.status == testing::kCannotUnwrite) GTEST_SKIP() << "the folder cannot be made unwritable here";
    ASSERT_EQ(child.status, 0);
    const std::string temp = child.report.substr(0, child.report.find('\n'));
    EXPECT_EQ(child.report.substr(temp.size() + 1),
              c.before + "the temporary file " + temp + " could not be removed: Permission denied");
    EXPECT_TRUE(std::filesystem::exists(temp));
  }
}

// A write given up removes its temporary file; nothing can be written or committed after.
TEST(AtomicFile, AbandonRemovesTheTemporaryFile) {
  TempDir dir;
  auto file = io::AtomicFile::create(dir / "a.pdf");
  ASSERT_TRUE(file && file->write("data"));
  ASSERT_TRUE(file->abandon());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
  EXPECT_FALSE(file->write("more"));
  EXPECT_FALSE(file->commit());
  // Giving up a second time succeeds, as there is nothing left to remove.
  EXPECT_TRUE(file->abandon());
}

TEST(AtomicFile, AFailedWriteRemovesTheTemporaryFile) {
  TempDir dir;
  auto target = dir / "a.pdf";
  testing::write_bytes(target, "previous");
  auto file = io::AtomicFile::create(target);
  ASSERT_TRUE(file);
  auto temp = file->temp_path();
  {
    // Files may not grow past 1 KiB for the moment: the write fails with EFBIG.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored because by default it would end the process before the write could return
    // its error. Only the soft limit is lowered, so that the old value can be set again without
    // privileges.
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // 4096 bytes go past the limit of 1024. The limit and the signal handler are restored before
    // the assertions, because a failing ASSERT returns at once and would leave both in force for
    // later tests.
    auto written = file->write(std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().text().starts_with("cannot write ")) << written.error().text();
  }
  EXPECT_FALSE(std::filesystem::exists(temp));
  // The failed write has already given up the file, so a later commit must fail too and cannot put
  // a truncated file in the target's place.
  EXPECT_FALSE(file->commit());
  EXPECT_EQ(testing::read_bytes(target), "previous");
}

}  // namespace
}  // namespace folv::pdf
