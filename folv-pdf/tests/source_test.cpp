#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cfloat>
#include <thread>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include "fixtures.hpp"
#include "folv/pdf/numbered_source.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/pdf/source.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folv/pdf/syntax.hpp"
#include "pread_input_source.hpp"
#include "stored_object_reader.hpp"

namespace folv::pdf {
namespace {

using testing::quote;
using testing::run_tool;
using testing::TempDir;

// A hand-written file whose page refers to object 99, which does not exist.
const char kDanglingReference[] =
    "%PDF-1.4\n"
    "1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
    "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
    "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Foo 99 0 R>> endobj\n"
    "trailer <</Root 1 0 R>>\n%%EOF\n";

TEST(Reader, KeepsReferencesToMissingObjects) {
  auto document = parse_document(kDanglingReference, "dangling.pdf");
  ASSERT_TRUE(document) << document.error().text();
  const Dictionary* page = *document->dictionary({3, 0});
  EXPECT_EQ(*page->get("Foo"), Object(ObjectId{99, 0}));
  EXPECT_EQ(document->find({99, 0}), nullptr);
  EXPECT_EQ(document->version, "1.4");
  EXPECT_EQ(*document->trailer.get("Root"), Object(ObjectId{1, 0}));
}

TEST(Reader, MarksStreamsAsAlreadyCompressedAndKeepsTheirStoredBytes) {
  Document original = testing::make_document(1);
  auto bytes = serialize(original);
  ASSERT_TRUE(bytes);
  auto document = parse_document(*bytes, "mem");
  ASSERT_TRUE(document);
  const Stream* content = document->find({3, 0})->as_stream();
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(content->compressed);
  EXPECT_EQ(*content->dict.get("Filter"), Object::name("FlateDecode"));
  EXPECT_EQ(*content->dict.get("Length"), Object::integer(static_cast<std::int64_t>(content->bytes().size())));
  // Cross-reference keys do not reach the trailer.
  EXPECT_FALSE(document->trailer.contains("Size"));
}

TEST(Reader, HostileNumbersAndLengthsReadSafely) {
  const std::string tiny = "0." + std::string(48, '0') + "1";
  const std::string huge = "1" + std::string(48, '0') + ".5";
  const std::string file = testing::pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tiny [{} -{}] /Huge [{} -{}] "
                  "/Contents 4 0 R >>",
                  tiny, tiny, huge, huge),
      // A stated length far beyond the data: qpdf finds the real one, and no memory is set aside for it.
      "<< /Length 900000000000 >>\nstream\nq Q\nendstream",
  });
  auto document = parse_document(file, "hostile.pdf");
  ASSERT_TRUE(document) << document.error().text();
  const Dictionary& page = **document->dictionary({3, 0});
  // Too small for a 32-bit real is zero, never the largest real.
  EXPECT_EQ(*page.get("Tiny"), Object(Array{Object::real(0.0f), Object::real(-0.0f)}));
  EXPECT_EQ(*page.get("Huge"), Object(Array{Object::real(FLT_MAX), Object::real(-FLT_MAX)}));
  EXPECT_EQ(document->find({4, 0})->as_stream()->bytes(), "q Q\n");
}

// The file reader goes through windows of the file; what it reads must be what the
// same bytes give from memory, across window edges, for a stream larger than the window,
// and when a broken cross-reference offset makes the parser scan the whole file.
TEST(Reader, AFileReadsAsItsBytesInMemory) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int page = 0; page < 1500; ++page) {
    kids += fmt::format("{} 0 R ", objects.size() + 1);
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} 792] /Contents {} 0 R >>", 100 + page,
                                  objects.size() + 2));
    const std::string content = fmt::format("0 0 {} {} re f", page, page % 7);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  std::string binary;
  for (int i = 0; i < 200'000; ++i) binary += static_cast<char>("\r\n\0 x\xff"[i % 6]);
  objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", binary.size(), binary));
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count 1500 >>", kids);
  const std::string intact = testing::pdf_from_objects(objects);
  std::string broken = intact;
  broken.replace(broken.rfind("startxref\n") + 10, 1, "9");
  const std::string& damaged = broken;

  TempDir dir;
  for (const std::string* bytes : {&intact, &damaged}) {
    SCOPED_TRACE(bytes == &intact ? "intact" : "broken cross-reference offset");
    testing::write_bytes(dir / "big.pdf", *bytes);
    auto from_file = read_source_pdf(dir / "big.pdf");
    auto from_memory = parse_document(*bytes, "big.pdf");
    ASSERT_TRUE(from_file) << from_file.error().text();
    ASSERT_TRUE(from_memory) << from_memory.error().text();
    EXPECT_EQ(from_file->objects().size(), objects.size());
    EXPECT_TRUE(from_file->objects() == from_memory->objects());
    const std::string_view stored =
        from_file->find({static_cast<std::uint32_t>(objects.size()), 0})->as_stream()->bytes();
    EXPECT_TRUE(stored.starts_with(binary)) << stored.size();
  }
}

// Wherever the parser reads, the input source gives the file's bytes: from both ends
// alternately as a booklet reads its pages, walking backwards, across the edges of its
// windows, in reads larger than a window, and up to the end of the file.
TEST(PreadInputSource, ReadsTheFileAsItsBytesInAnyOrder) {
  // Line ends only in runs far apart, so that a search for one crosses windows.
  std::string bytes(300'000, '\0');
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    state = state * 1103515245 + 12345;
    bytes[i] = i % 10'007 < 3 ? "\r\n\r"[i % 10'007] : static_cast<char>('!' + (state >> 16) % 90);
  }
  TempDir dir;
  testing::write_bytes(dir / "file", bytes);
  PreadInputSource source(io::ScopedFd(::open((dir / "file").c_str(), O_RDONLY)), "file");
  const auto size = static_cast<qpdf_offset_t>(bytes.size());

  struct Read {
    qpdf_offset_t offset;
    std::size_t length;
  };
  std::vector<Read> reads;
  for (qpdf_offset_t k = 0; k < 40; ++k) {
    reads.push_back({k * 3001, 5000});
    reads.push_back({size - (k + 1) * 3001, 5000});
  }
  for (qpdf_offset_t at = 200'000; at > 100'000; at -= 700) reads.push_back({at, 500});
  reads.push_back({150'000, 70'000});
  reads.push_back({12'345, 100'000});
  reads.push_back({size - 10, 100});
  reads.push_back({size, 1});

  std::vector<char> buffer;
  for (const auto [offset, length] : reads) {
    SCOPED_TRACE(fmt::format("{} bytes at {}", length, offset));
    source.seek(offset, SEEK_SET);
    buffer.assign(length, '\0');
    const std::size_t got = source.read(buffer.data(), length);
    const auto at = static_cast<std::size_t>(offset);
    EXPECT_TRUE(std::string_view(buffer.data(), got) == std::string_view(bytes).substr(at, length)) << got;
    EXPECT_EQ(source.tell(), offset + static_cast<qpdf_offset_t>(got));

    source.seek(offset, SEEK_SET);
    const std::size_t line_end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    EXPECT_EQ(source.findAndSkipNextEOL(), static_cast<qpdf_offset_t>(line_end));
    EXPECT_EQ(source.tell(),
              static_cast<qpdf_offset_t>(std::min(bytes.find_first_not_of("\r\n", line_end), bytes.size())));
  }
  source.seek(-10, SEEK_END);
  EXPECT_EQ(source.tell(), size - 10);
}

TEST(PreadInputSource, AFailedReadNamesTheFile) {
  TempDir dir;
  PreadInputSource source(io::ScopedFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)), "folder");
  char byte = 0;
  try {
    source.read(&byte, 1);
    ADD_FAILURE() << "a directory read";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::is_a_directory);
    EXPECT_THAT(error.what(), ::testing::StartsWith("folder: read at offset 0"));
  }
}

TEST(SourcePdf, EncryptedFiles) {
  TempDir dir;
  auto plain = dir / "plain.pdf";
  ASSERT_TRUE(write_file(testing::make_document(1), plain));
  auto encrypt = [&](const std::string& user) {
    auto encrypted = dir / "locked.pdf";
    auto result = run_tool("qpdf --compress-streams=n --encrypt '" + user + "' owner 256 -- " + quote(plain) + " " +
                           quote(encrypted));
    EXPECT_EQ(result.status, 0) << result.output;
    return encrypted;
  };

  // A user password is needed to read the file: refused.
  auto locked = encrypt("secret");
  auto read = read_source_pdf(locked);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), SourcePdfError::Kind::Encrypted) << read.error().text();
  SourceCache cache;
  auto opened = source_document(cache, locked);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "pdf: " + locked.string() +
                ": PDF is encrypted and needs a password; remove the protection and import it again");
  EXPECT_TRUE(cache.empty());

  // Only an owner password: opened, decrypted, and no longer marked encrypted.
  auto open = read_source_pdf(encrypt(""));
  ASSERT_TRUE(open) << open.error().text();
  EXPECT_FALSE(open->trailer.contains("Encrypt"));
  const Dictionary* page = *open->dictionary(page_map(*open).at(1));
  const Object* contents = open->find(*page->get("Contents")->as_reference());
  ASSERT_NE(contents, nullptr);
  auto decoded = decode_stream(*open, *contents->as_stream());
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(**decoded, "0.0 g 20 20 160 60 re f\n");
}

TEST(SourcePdf, ReportsUnreadableFiles) {
  TempDir dir;
  auto garbage = dir / "garbage.pdf";
  testing::write_bytes(garbage, "this is no PDF at all");
  auto missing = dir / "missing.pdf";
  for (const auto& path : {garbage, missing}) {
    SourceCache cache;
    auto opened = source_document(cache, path);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().text().starts_with("cannot open PDF " + path.string() + ": ")) << opened.error().text();
    EXPECT_TRUE(cache.empty());
  }
  // The file is named once, by us, not again at the start of the parser's text.
  const std::string garbled = open_source_pdf(garbage).error().text();
  EXPECT_EQ(garbled.find("garbage.pdf"), garbled.rfind("garbage.pdf")) << garbled;
  EXPECT_EQ(open_source_pdf(missing).error().text(),
            "cannot open PDF " + missing.string() + ": No such file or directory");

  // A large file that is no PDF is refused from its first bytes, not searched through.
  auto sparse = dir / "sparse.pdf";
  testing::write_bytes(sparse, "");
  std::filesystem::resize_file(sparse, 256ull << 20);
  EXPECT_EQ(open_source_pdf(sparse).error().text(),
            "cannot open PDF " + sparse.string() + ": not a PDF file: no %PDF- header in its first 1024 bytes");
  // A header after some leading bytes is found.
  auto late = dir / "late.pdf";
  testing::write_bytes(late,
                       std::string(500, '\n') + testing::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                                           "<< /Type /Pages /Kids [] /Count 0 >>"}));
  EXPECT_TRUE(read_source_pdf(late)) << read_source_pdf(late).error().text();

  // A FIFO or a folder where the file was is refused at once: no read ever waits on one.
  auto fifo = dir / "fifo.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto folder = dir / "folder.pdf";
  std::filesystem::create_directory(folder);
  for (const auto& path : {fifo, folder}) {
    EXPECT_EQ(open_source_pdf(path).error().text(), "cannot open PDF " + path.string() + ": not a regular file");
  }
}

// A page tree whose root lists `kids` (references to objects 3 on), over the objects
// `nodes`; object 3 is a page.
std::string tree_file(const std::string& kids, std::vector<std::string> nodes = {}) {
  nodes.insert(nodes.begin(), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + kids + "] >>",
                               "<< /Type /Page /MediaBox [0 0 10 10] >>"});
  return testing::pdf_from_objects(nodes);
}

TEST(Reader, APageTreeBeyondTheBoundIsRefusedBeforeItIsConverted) {
  const std::string node = "<< /Kids [3 0 R 3 0 R] >>";
  const struct {
    std::string file;
    bool refused;
  } cases[] = {
      {tree_file("3 0 R 3 0 R 3 0 R"), false},
      // One page listed four times counts four times.
      {tree_file("3 0 R 3 0 R 3 0 R 3 0 R"), true},
      // A node listed twice, or in a cycle, is counted once.
      {tree_file("4 0 R 4 0 R", {node}), false},
      {tree_file("4 0 R 5 0 R", {"<< /Type /Pages /Kids [4 0 R 3 0 R] >>", node}), false},
      {tree_file("4 0 R 5 0 R", {"<< /Type /Pages /Kids [3 0 R 3 0 R] >>", node}), true},
      // The count ends at the first kid that is no dictionary, where the usable pages end.
      {tree_file("3 0 R 3 0 R 9 0 R 3 0 R 3 0 R"), false},
      {tree_file("3 0 R 3 0 R 4 0 R 3 0 R 3 0 R", {"[1 2]"}), false},
      // Direct kids are no pages.
      {tree_file("3 0 R << /Type /Page >> 3 0 R << /Type /Page >> 3 0 R"), false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto read = parse_document(c.file, "tree.pdf", {.max_pages = 3});
    EXPECT_EQ(!read, c.refused) << c.file;
    if (!read) {
      EXPECT_EQ(read.error().kind(), SourcePdfError::Kind::TooManyPages);
      EXPECT_EQ(read.error().text(), "the page tree lists more than 3 pages");
    }
    // Without a bound every file reads.
    auto whole = parse_document(c.file, "tree.pdf");
    ASSERT_TRUE(whole) << c.file;
    // Numbered on demand, the same files are refused, and the others number their pages
    // as the whole read does.
    testing::write_bytes(dir / "tree.pdf", c.file);
    std::map<std::uint32_t, ObjectId> visited;
    auto numbered = read_numbered_source(
        dir / "tree.pdf", 3, [&](const Document&, const NumberedPage& page) { visited.emplace(page.number, page.id); });
    EXPECT_EQ(!numbered, c.refused) << c.file;
    if (!numbered) {
      EXPECT_EQ(numbered.error().kind(), SourcePdfError::Kind::TooManyPages);
    } else {
      EXPECT_EQ(visited, page_map(*whole, 4)) << c.file;
    }
  }
}

TEST(Reader, APageTreeObjectTooLargeForTheBoundIsRefusedUnread) {
  std::string many_kids, many_numbers;
  for (int i = 0; i < 68; ++i) many_kids += "4 0 R ";
  for (int i = 0; i < 300; ++i) many_numbers += "0 ";
  // 68 kids are more than 3 pages and the spare references allow, though they list one
  // node of two pages.
  auto listed = parse_document(tree_file(many_kids, {"<< /Kids [3 0 R 3 0 R] >>"}), "tree.pdf", {.max_pages = 3});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), SourcePdfError::Kind::TooManyPages);
  const std::string bloated = testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Filler [" + many_numbers + "] >>"});
  auto read = parse_document(bloated, "tree.pdf", {.max_pages = 3});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "object 2 0 of the page tree holds more than 268 tokens");
  // Numbered on demand, each is refused the same way.
  TempDir dir;
  testing::write_bytes(dir / "listed.pdf", tree_file(many_kids, {"<< /Kids [3 0 R 3 0 R] >>"}));
  testing::write_bytes(dir / "bloated.pdf", bloated);
  EXPECT_EQ(read_numbered_source(dir / "listed.pdf", 3, {}).error().kind(), SourcePdfError::Kind::TooManyPages);
  EXPECT_EQ(read_numbered_source(dir / "bloated.pdf", 3, {}).error().text(),
            "object 2 0 of the page tree holds more than 268 tokens");
}

TEST(Reader, AReadWithinAPageBoundMeasuresAsTheWholeRead) {
  // 1 catalog, 2 root with an indirect /Kids (3) and an inherited, indirect /MediaBox
  // (4) of an indirect number (5); 6 a node with /Rotate through a reference (7); 8 and
  // 9 pages with their own boxes, 10 contents, 11 resources, 12 an annotation.
  const std::string file = testing::pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 12 0 R >>",
      "<< /Type /Pages /Kids 3 0 R /MediaBox 4 0 R >>",
      "[6 0 R 9 0 R]",
      "[0 0 5 0 R 300]",
      "200",
      "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R] /Rotate 7 0 R >>",
      "90",
      "<< /Type /Page /Parent 6 0 R /TrimBox [10 10 190 290] /Contents 10 0 R /Resources 11 0 R /Annots [12 0 R] "
      ">>",
      "<< /Type /Page /Parent 2 0 R /CropBox [0 0 100 100] /UserUnit 2 /Contents 10 0 R >>",
      "<< /Length 8 >> stream\n0 0 m S\nendstream",
      "<< /Font << /F1 12 0 R >> >>",
      "<< /Type /Annot >>",
  });
  auto whole = parse_document(file, "boxes.pdf");
  ASSERT_TRUE(whole);
  // The page bound reads the page tree first, for a whole read too, which keeps all of it.
  auto bounded_whole = parse_document(file, "boxes.pdf", {.max_pages = 10});
  ASSERT_TRUE(bounded_whole);
  EXPECT_EQ(bounded_whole->objects(), whole->objects());
  // Read on demand, bounded or not, the pages measure as in the whole read.
  for (const std::optional<std::uint64_t> bound : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(10)}) {
    SCOPED_TRACE(bound ? "bounded" : "unbounded");
    auto boxes = parse_document(file, "boxes.pdf", {.max_pages = bound, .scope = ReadScope::OnDemand});
    ASSERT_TRUE(boxes);
    const auto pages = page_map(*boxes);
    ASSERT_EQ(pages, page_map(*whole));
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& [number, id] : pages) {
      auto expected = resolve_page_boxes(*whole, id, "page");
      auto read = resolve_page_boxes(*boxes, id, "page");
      ASSERT_TRUE(expected && read) << number;
      EXPECT_EQ(*read, *expected) << number;
    }
    EXPECT_EQ(resolve_page_boxes(*boxes, pages.at(1), "page")->rotate, 90);
    EXPECT_EQ(resolve_page_boxes(*boxes, pages.at(2), "page")->user_unit, 2.0);
  }
  // Measured as the bounded walk numbers them, the same.
  TempDir dir;
  testing::write_bytes(dir / "boxes.pdf", file);
  PageBoxResolver resolver;
  std::vector<PageBoxes> measured;
  auto numbered = read_numbered_source(dir / "boxes.pdf", 10, [&](const Document& document, const NumberedPage& page) {
    auto boxes = resolver.resolve(document, *page.dict, [] { return std::string("page"); });
    ASSERT_TRUE(boxes) << boxes.error().message();
    measured.push_back(*boxes);
  });
  ASSERT_TRUE(numbered);
  const auto pages = page_map(*whole);
  ASSERT_EQ(measured.size(), pages.size());
  for (const auto& [number, id] : pages) EXPECT_EQ(measured[number - 1], *resolve_page_boxes(*whole, id, "page"));
}

std::string text(const Object& object) {
  std::string out;
  syntax::append_object(out, object);
  return out;
}

// The object a catalog's /Case names.
const Object* case_object(const Document& document) {
  const Dictionary* catalog = document.dictionary(*document.trailer.get("Root")->as_reference()).value();
  return document.resolve(*catalog->get("Case")).value().object;
}

TEST(Reader, ObjectsStoredInTheFileReadAsTheParserReadsThem) {
  // Each object is read once as stored in the file and once from an object stream, which
  // the parser reads; the two must be equal. (References are left out: the rewrite into
  // object streams renumbers the objects.)
  const std::string cases[] = {
      "<< /Z 1 /A (x) /M [1 2.5 -.5 +3 4. 0.000001 -0] /Big 123456789012 >>",
      "/A#20B#2fC",
      "(a\\(b\\)\\n\\101\\\n\\0c \\351)",
      "<48656C6C6F2>",
      "[true false null [[] << >>] << /Nested << /Deeper << /K /V >> >> >>]",
      "99999999999999999999.5",
      "<< /Twice 1 /Twice 2 >>",
  };
  TempDir dir;
  for (const std::string& body : cases) {
    const auto stored = dir / "stored.pdf", packed = dir / "packed.pdf";
    testing::write_bytes(stored,
                         testing::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R /Case 4 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", body}));
    // Status 3: written with warnings.
    const int status = run_tool("qpdf --object-streams=generate " + quote(stored) + " " + quote(packed)).status;
    ASSERT_TRUE(status == 0 || status == 3) << body;
    auto as_stored = open_source_pdf(stored);
    auto as_packed = open_source_pdf(packed);
    ASSERT_TRUE(as_stored && as_packed) << body;
    EXPECT_EQ(*case_object(*as_stored), *case_object(*as_packed))
        << body << " read as " << text(*case_object(*as_stored)) << ", by the parser "
        << text(*case_object(*as_packed));
  }
  // References, and integers before them that are not theirs.
  auto read =
      parse_document(testing::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R /Case 3 0 R >>",
                                                "<< /Type /Pages /Kids [] >>", "[4 0 R 1 2 0 R << /P 2 0 R >>]"}),
                     "refs.pdf");
  ASSERT_TRUE(read);
  EXPECT_EQ(*case_object(*read), Object(Array{Object(ObjectId{4, 0}), Object::integer(1), Object(ObjectId{2, 0}),
                                              Object(Dictionary{{"P", Object(ObjectId{2, 0})}})}));
}

// A read on demand gives each object as the whole read does, from the file as stored and
// from object streams: streams with a direct, an indirect and a wrong /Length among them
// (that one only the parser reads, opened again for it after the document gave it up).
// What it read goes with release_loaded and is read again.
TEST(Reader, ObjectsReadOnDemandAreThoseOfTheWholeRead) {
  TempDir dir;
  const auto stored = dir / "stored.pdf", packed = dir / "packed.pdf";
  testing::write_bytes(
      stored,
      testing::pdf_from_objects(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
           "/Extra 7 0 R /Direct 8 0 R >>",
           "<< /Length 6 0 R >>\nstream\n0 0 1 rg 0 0 5 5 re f\nendstream", "<< /Type /Font /Subtype /Type1 >>", "19",
           "<< /Length 3 >>\nstream\nABCDEFGH\nendstream", "<< /Length 4 >>\r\nstream\r\nWXYZ\r\nendstream"}));
  const int status = run_tool("qpdf --object-streams=generate " + quote(stored) + " " + quote(packed)).status;
  ASSERT_TRUE(status == 0 || status == 3);
  for (const auto& path : {stored, packed}) {
    SCOPED_TRACE(path.filename().string());
    auto whole = open_source_pdf(path);
    auto lazy = open_source_pdf(path, {.scope = ReadScope::OnDemand});
    ASSERT_TRUE(whole && lazy);
    EXPECT_TRUE(lazy->reads_on_demand());
    EXPECT_TRUE(lazy->objects().empty());
    EXPECT_EQ(lazy->trailer, whole->trailer);
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [id, object] : whole->objects()) {
        const Object* read = lazy->find(id);
        ASSERT_NE(read, nullptr) << to_string(id);
        EXPECT_EQ(*read, object) << to_string(id) << ": " << text(*read) << " against " << text(object);
      }
      EXPECT_EQ(lazy->objects().size(), whole->objects().size());
      EXPECT_GT(lazy->loaded_bytes(), 0u);
      const std::size_t largest = lazy->largest_loaded();
      EXPECT_GT(largest, 0u);
      EXPECT_LT(largest, lazy->loaded_bytes());
      lazy->release_loaded();
      EXPECT_TRUE(lazy->objects().empty());
      EXPECT_EQ(lazy->loaded_bytes(), 0u);
      // The largest object goes with the release: what is read after it sets a reader's
      // budget.
      EXPECT_EQ(lazy->largest_loaded(), 0u);
    }
    EXPECT_EQ(lazy->get({99, 0}).error().text(), "object (99, 0) is missing");
  }
}

// The bytes the program's allocator has handed out and not had back: tcmalloc's count where
// the program is linked with it, else glibc's.
std::size_t heap_in_use() {
  using Property = int (*)(const char*, std::size_t*);
  static const auto property =
      reinterpret_cast<Property>(::dlsym(RTLD_DEFAULT, "MallocExtension_GetNumericProperty"));
  std::size_t bytes = 0;
  if (property != nullptr && property("generic.current_allocated_bytes", &bytes) != 0) return bytes;
  return ::mallinfo2().uordblks;
}

// What a document read on demand counts for the objects it holds is what they take on the
// heap, so that a bound on the count bounds the memory: pages with nested dictionaries,
// arrays, long names and strings, and each a content stream.
TEST(Reader, ObjectsReadOnDemandAreCountedAtTheirHeapSize) {
  TempDir dir;
  const auto path = dir / "pages.pdf";
  constexpr int kPages = 2000;
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (int i = 0; i < kPages; ++i) {
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 612 792] /Contents {} 0 R "
        "/Resources << /Font << /F1 5 0 R /AVeryLongFontResourceName 6 0 R >> /ProcSet [/PDF /Text /ImageC] >> "
        "/Title (a page title longer than the inline room {}) >>",
        objects.size() + 2, i));
    objects.push_back(fmt::format("<< /Length 25 >>\nstream\n0 0 1 rg 0 0 {:05} 5 re f\nendstream", i));
  }
  testing::write_bytes(path, testing::pdf_from_objects(objects));
  auto lazy = open_source_pdf(path, {.scope = ReadScope::OnDemand});
  ASSERT_TRUE(lazy);
  const std::size_t before = heap_in_use();
  for (std::uint32_t number = 3; number < 3 + 2 * kPages; ++number) ASSERT_NE(lazy->find({number, 0}), nullptr);
  const double held = static_cast<double>(heap_in_use() - before);
  const auto counted = static_cast<double>(lazy->loaded_bytes());
  EXPECT_GE(counted, 0.85 * held);
  EXPECT_LE(counted, 1.15 * held);
  lazy->release_loaded();
  EXPECT_LE(heap_in_use(), before + held * 0.05);
}

// Numbering the pages of a document read on demand drops each page as it is passed, but
// never an object whose kids are still to be walked: here the root node calls itself a
// page and is its own first kid, and the catalog holding it is named as a kid too.
TEST(Reader, PagesNumberedOnDemandKeepTheNodesTheyWalk) {
  TempDir dir;
  const auto path = dir / "self.pdf";
  testing::write_bytes(path, testing::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Page /Kids [2 0 R 1 0 R 3 0 R] /Count 3 >>",
                                                        "<< /Type /Page /MediaBox [0 0 10 10] >>"}));
  auto lazy = open_source_pdf(path, {.scope = ReadScope::OnDemand});
  ASSERT_TRUE(lazy);
  std::vector<std::uint32_t> order;
  for (const auto& [number, id] : page_map(*lazy)) order.push_back(id.number);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 3}));
}

// Serves the objects of a document held whole, as a file's loader would, counting the
// reads of each.
class CountingLoader final : public ObjectLoader {
 public:
  explicit CountingLoader(Document whole) : whole_(std::move(whole)) {}

  std::expected<std::optional<Object>, PdfError> load(ObjectId id) override {
    ++reads[id];
    if (const Object* object = whole_.find(id)) return *object;
    return std::nullopt;
  }

  std::map<ObjectId, int> reads;

 private:
  Document whole_;
};

constexpr ObjectId kCatalog{1, 0}, kRootNode{2, 0}, kInner{3, 0};

// 1 catalog, 2 root with the media box and 60 pages (10..69) after node 3, which holds
// 40 more (70..109) and the crop box.
Document two_node_tree() {
  Document whole;
  whole.trailer.set("Root", Object(kCatalog));
  whole.set(kCatalog, Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(kRootNode)}});
  Array root_kids{Object(kInner)}, inner_kids;
  for (std::uint32_t number = 10; number < 110; ++number) {
    const ObjectId parent = number < 70 ? kRootNode : kInner;
    (number < 70 ? root_kids : inner_kids).push_back(Object(ObjectId{number, 0}));
    whole.set({number, 0}, Dictionary{{"Type", Object::name("Page")}, {"Parent", Object(parent)}});
  }
  whole.set(kRootNode, Dictionary{{"Type", Object::name("Pages")},
                                  {"Kids", std::move(root_kids)},
                                  {"MediaBox", Array{Object::integer(0), Object::integer(0), Object::integer(400),
                                                     Object::integer(500)}}});
  whole.set(kInner, Dictionary{{"Type", Object::name("Pages")},
                               {"Parent", Object(kRootNode)},
                               {"Kids", std::move(inner_kids)},
                               {"CropBox", Array{Object::integer(0), Object::integer(0), Object::integer(200),
                                                 Object::integer(300)}}});
  return whole;
}

PageRect visible_in_two_node_tree(ObjectId page) {
  return page.number < 70 ? PageRect{0, 0, 400, 500} : PageRect{0, 0, 200, 300};
}

// Every page of a tree whose nodes hold many kids looks up its inherited boxes on them,
// while its readers drop what they read before each page: the nodes are read once, not
// once a page, and count nothing against what the readers hold.
TEST(PageTree, NodesAreReadOnceForThePagesLookedUpOnThem) {
  const Document whole = two_node_tree();
  auto loader = std::make_shared<CountingLoader>(whole);
  Document lazy;
  lazy.trailer = whole.trailer;
  lazy.set_loader(loader, whole.max_number());

  const auto pages = page_map(lazy);
  ASSERT_EQ(pages.size(), 100u);
  for (const auto& [number, id] : pages) {
    lazy.release_loaded();
    auto boxes = resolve_page_boxes(lazy, id, "page");
    ASSERT_TRUE(boxes) << boxes.error().message();
    EXPECT_EQ(boxes->visible, visible_in_two_node_tree(id)) << number;
  }
  EXPECT_EQ(loader->reads[kRootNode], 1);
  EXPECT_EQ(loader->reads[kInner], 1);
  // Each page is read twice: numbered, then measured.
  EXPECT_EQ(loader->reads[(ObjectId{10, 0})], 2);
  lazy.release_loaded();
  EXPECT_EQ(lazy.loaded_bytes(), 0u);
  std::vector<ObjectId> held;
  for (const auto& [id, object] : lazy.objects()) held.push_back(id);
  EXPECT_EQ(held, (std::vector<ObjectId>{kRootNode, kInner}));
  // Dropping a kept object alone leaves it too.
  lazy.release_loaded(kInner);
  EXPECT_NE(lazy.objects().find(kInner), lazy.objects().end());
}

// Measured as the walk numbers them, the pages are read once, whatever the measuring drops.
TEST(PageTree, PagesMeasuredAsTheyAreNumberedAreReadOnce) {
  const Document whole = two_node_tree();
  auto loader = std::make_shared<CountingLoader>(whole);
  Document lazy;
  lazy.trailer = whole.trailer;
  lazy.set_loader(loader, whole.max_number());

  PageBoxResolver resolver;
  std::vector<std::uint32_t> numbers;
  const PageCount count = walk_page_tree(lazy, 1000, [&](const Document& document, const NumberedPage& page) {
    ASSERT_NE(page.dict, nullptr);
    auto boxes = resolver.resolve(document, *page.dict, [] { return std::string("page"); });
    ASSERT_TRUE(boxes) << boxes.error().message();
    EXPECT_EQ(boxes->visible, visible_in_two_node_tree(page.id)) << page.number;
    numbers.push_back(page.number);
    document.release_loaded();
  });
  EXPECT_EQ(count.numbered, 100u);
  EXPECT_EQ(count.usable, 100u);
  ASSERT_EQ(numbers.size(), 100u);
  EXPECT_EQ(numbers.back(), 100u);
  for (const auto& [id, reads] : loader->reads) EXPECT_EQ(reads, 1) << to_string(id);
  EXPECT_EQ(loader->reads.size(), 103u);
}

// A kid's kind from the keys of its dictionary alone, or none where only the whole
// reading tells.
TEST(StoredObjectReader, TellsAPageTreeNodeFromTheKeysOfItsDictionary) {
  const struct {
    const char* text;
    std::optional<bool> node;
  } cases[] = {
      {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>", false},
      {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", true},
      {"<< /Kids [3 0 R] /Count 1 >>", true},
      {"<< /Type 5 /Kids [] >>", true},
      {"<< /Type [/Pages] /Kids [] >>", true},
      {"<< /Type /Page /Kids [3 0 R] >>", false},
      {"<< /Parent 2 0 R /A << /Kids [] /Type /Pages >> >>", false},
      {"<< >>", false},
      {"<< /Type 4 0 R /Kids [] >>", std::nullopt},
      // The tokens' names are decoded.
      {"<< /Ty#70e /Pag#65s >>", true},
      {"<< /Type /Page /Type /Pages >>", std::nullopt},
      {"<< /Type /Page /Rotate null >>", std::nullopt},
      {"<< /Type /Page /A << /B [1 2 >> ] >>", std::nullopt},
      {"<< /Type /Page /A 1 2 /B 3 >>", std::nullopt},
      {"<< /Type /Page 7 >>", std::nullopt},
      {"<< /Type /Page /Length 0 >>\nstream\n\nendstream", std::nullopt},
      {"[/Type /Pages]", std::nullopt},
      {"<< /Type /Pages /Kids [] ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string bytes = fmt::format("5 0 obj\n{}\nendobj\n", c.text);
    auto* buffer = new Buffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer->getBuffer());
    StoredObjectReader reader(std::make_shared<BufferInputSource>("in.pdf", buffer, true));
    EXPECT_EQ(reader.page_tree_node(0, QPDFObjGen(5, 0)), c.node);
    // Another object's header is no object of the number asked for.
    EXPECT_EQ(reader.page_tree_node(0, QPDFObjGen(6, 0)), std::nullopt);
  }
}

// The objects of `pages` in page order.
std::vector<ObjectId> page_ids(const PageList& pages) {
  std::vector<ObjectId> ids;
  for (const auto& [number, id] : pages) ids.push_back(id);
  return ids;
}

// A file read on demand numbers its pages without reading each page whole: the same
// pages as the whole file's walk, through kids of every kind.
TEST(PageTree, PagesNumberedOnDemandAreThoseOfTheWholeWalk) {
  TempDir dir;
  const auto path = dir / "in.pdf";
  testing::write_bytes(path, testing::pdf_from_objects({
                                 "<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 9 0 R 6 0 R 10 0 R] /Count 6 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                                 // A node without /Type, found by its kids.
                                 "<< /Kids [7 0 R 8 0 R] /Parent 2 0 R >>",
                                 // A page whose /Type only its whole reading resolves.
                                 "<< /Type 11 0 R /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                                 // A node whose type is a name given by reference.
                                 "<< /Type 12 0 R /Kids [3 0 R] /Parent 2 0 R >>",
                                 "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 100 100] >>",
                                 "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 100 100] /Rotate null >>",
                                 // Kid 9 is missing; 10 is no dictionary.
                                 "(no page)",
                                 "(not a page either)",
                                 "/Page",
                                 "/Pages",
                             }));
  SourceCache cache;
  auto paged = source_document(cache, path);
  ASSERT_TRUE(paged) << paged.error().text();
  auto whole = parse_document(testing::read_bytes(path), "in.pdf");
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ((*paged)->pages, page_list(*whole));
  EXPECT_EQ(page_ids((*paged)->pages), (std::vector<ObjectId>{{3, 0}, {7, 0}, {8, 0}, {5, 0}, {9, 0}, {3, 0}, {10, 0}}));
}

TEST(SourcePdf, CachesDocumentsAndLooksUpPages) {
  TempDir dir;
  auto path = dir / "in.pdf";
  ASSERT_TRUE(write_file(testing::make_document(2), path));
  SourceCache cache;
  auto first = source_document(cache, path);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->pages.size(), 2u);
  // Read on demand: what numbering the pages read is dropped; the page tree's node is
  // held apart, shared with the file's other documents.
  EXPECT_TRUE((*first)->document.reads_on_demand());
  EXPECT_TRUE((*first)->document.objects().empty());
  EXPECT_NE(std::as_const((*first)->document).find({1, 0}), nullptr);
  EXPECT_TRUE((*first)->document.objects().empty());
  EXPECT_EQ((*first)->document.loaded_bytes(), 0u);
  // The second look-up does not read the file again.
  std::filesystem::remove(path);
  auto second = source_document(cache, path);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);

  auto boxes = source_page_boxes(cache, path, 2);
  ASSERT_TRUE(boxes) << boxes.error().message();
  EXPECT_EQ(boxes->visible, (PageRect{0, 0, 200, 100}));
  for (std::uint32_t page : {0u, 3u}) {
    auto absent = source_page_boxes(cache, path, page);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message(), "pdf: page " + std::to_string(page) + " not found in " + path.string());
  }
}

// The tree's nodes shared by the documents of a file keep what the pages inherit, not
// their lists of kids, which the page list holds: neither a node's /Kids nor an array of
// kids stored on its own stays shared.
TEST(SourcePdf, TheSharedPageTreeKeepsWhatPagesInheritNotTheirKids) {
  TempDir dir;
  const auto path = dir / "in.pdf";
  testing::write_bytes(path, testing::pdf_from_objects({
                                 "<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 200] >>",
                                 "<< /Type /Page /Parent 2 0 R >>",
                                 "<< /Type /Pages /Parent 2 0 R /Kids 5 0 R /Count 2 /Rotate 90 >>",
                                 "[6 0 R 7 0 R]",
                                 "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 100 50] >>",
                                 "<< /Type /Page /Parent 4 0 R >>",
                             }));
  SourceCache cache;
  auto paged = source_document(cache, path);
  ASSERT_TRUE(paged) << paged.error().text();
  EXPECT_EQ(page_ids((*paged)->pages), (std::vector<ObjectId>{{3, 0}, {6, 0}, {7, 0}}));
  const struct {
    PageRect visible;
    std::int16_t rotate;
  } expected[] = {{{0, 0, 300, 200}, 0}, {{0, 0, 100, 50}, 90}, {{0, 0, 300, 200}, 90}};
  for (std::uint32_t page = 1; page <= 3; ++page) {
    auto boxes = source_page_boxes(cache, path, page);
    ASSERT_TRUE(boxes) << boxes.error().message();
    EXPECT_EQ(boxes->visible, expected[page - 1].visible) << page;
    EXPECT_EQ(boxes->rotate, expected[page - 1].rotate) << page;
  }

  const Document& document = (*paged)->document;
  document.release_loaded();
  for (ObjectId node : {ObjectId{2, 0}, ObjectId{4, 0}}) {
    const Dictionary* shared = document.dictionary(node).value();
    EXPECT_FALSE(shared->contains("Kids")) << to_string(node);
    EXPECT_TRUE(shared->contains("Count")) << to_string(node);
  }
  EXPECT_EQ(document.loaded_bytes(), 0u) << "the nodes are shared";
  ASSERT_NE(document.find({5, 0}), nullptr);
  EXPECT_GT(document.loaded_bytes(), 0u) << "the array of kids is read again, not shared";
}

// The documents reading one file at once, on any thread, number its pages once: they share
// the page list and the tree's nodes, until the file changes.
TEST(SourcePdf, DocumentsOfOneFileShareItsPageTreeUntilItChanges) {
  TempDir dir;
  auto path = dir / "in.pdf";
  ASSERT_TRUE(write_file(testing::make_document(3), path));
  std::array<SourceCache, 3> caches;
  std::array<std::expected<SourceDoc*, PdfError>, 3> opened;
  {
    std::vector<std::jthread> readers;
    for (std::size_t i = 0; i < caches.size(); ++i) {
      readers.emplace_back([&, i] { opened[i] = source_document(caches[i], path); });
    }
  }
  // The node the catalog names, and its object as each document finds it.
  const auto node_id = [](const Document& document) {
    const Dictionary* catalog = document.dictionary(*document.trailer.get("Root")->as_reference()).value();
    return *catalog->get("Pages")->as_reference();
  };
  const auto node_of = [&](const Document& document) { return document.find(node_id(document)); };
  const auto node = [&](std::size_t i) { return node_of(opened[i].value()->document); };
  for (std::size_t i = 0; i < opened.size(); ++i) {
    ASSERT_TRUE(opened[i]) << opened[i].error().message();
    EXPECT_EQ((*opened[i])->pages, (*opened[0])->pages);
    EXPECT_EQ((*opened[i])->pages.size(), 3u);
    // One node for all: its object is the same object.
    EXPECT_EQ(node(i), node(0));
  }
  // A document that may change the node changes a copy of its own.
  Document& writable = opened[1].value()->document;
  writable.find(node_id(writable))->as_dictionary()->set("Count", Object::integer(0));
  EXPECT_NE(*node(1), *node(0));

  // The file written anew is numbered anew.
  ASSERT_TRUE(write_file(testing::make_document(5), dir / "new.pdf"));
  std::filesystem::rename(dir / "new.pdf", path);
  SourceCache later;
  auto changed = source_document(later, path);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ((*changed)->pages.size(), 5u);
  EXPECT_NE(node_of((*changed)->document), node(0));
}

}  // namespace
}  // namespace folv::pdf
