// Every object of a file comes from one reading of its cross-reference: the file's own
// table where it and the parser's agree with the file, else the parser's alone.
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>

#include "fixtures.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/source.hpp"
#include "qpdf_view.hpp"

namespace folv::pdf {
namespace {

using testing::TempDir;

std::string content(std::string_view colour) {
  const std::string data = fmt::format("{} rg 0 0 50 50 re f", colour);
  return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", data.size(), data);
}

const std::string kRed = "1 0 0", kGreen = "0 1 0", kYellow = "1 1 0", kCyan = "0 1 1", kBlue = "0 0 1";

std::string page(int contents) {
  return fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents {} 0 R >>", contents);
}

// The objects written one after another from "%PDF-1.4", their offsets by number.
std::string body(const std::map<int, std::string>& objects, std::map<int, std::size_t>& offsets) {
  std::string out = "%PDF-1.4\n";
  for (const auto& [number, text] : objects) {
    offsets[number] = out.size();
    out += fmt::format("{} 0 obj\n{}\nendobj\n", number, text);
  }
  return out;
}

QPDF& parsed(QPDF& qpdf, const std::string& bytes) {
  auto* copy = new Buffer(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy->getBuffer());
  qpdf.setSuppressWarnings(true);
  qpdf.processInputSource(std::make_shared<BufferInputSource>("in.pdf", copy, true));
  return qpdf;
}

// The decoded content of page `number` of `document`.
// The content of page `number` of `pages`, the pages of `document`.
std::string page_content(const Document& document, const PageList& pages, std::uint32_t number) {
  const auto id = pages.find(number);
  if (!id) return "no page";
  auto page = document.dictionary(*id);
  if (!page) return page.error().text();
  auto stream = document.resolve(*(*page)->get("Contents"));
  if (!stream || stream->object->as_stream() == nullptr) return "no content stream";
  return std::string(stream->object->as_stream()->bytes());
}

// Three pages, red, green and cyan, then an update that paints page 2 yellow, ended by
// its "startxref" and `after_offset`.
std::string updated_pages(std::string_view after_offset) {
  std::map<int, std::size_t> at;
  std::string out = body({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                          {3, page(6)},
                          {4, page(7)},
                          {5, page(8)},
                          {6, content(kRed)},
                          {7, content(kGreen)},
                          {8, content(kCyan)}},
                         at);
  const std::size_t first = out.size();
  out += "xref\n0 9\n0000000000 65535 f \n";
  for (int n = 1; n <= 8; ++n) out += fmt::format("{:010} 00000 n \n", at[n]);
  out += fmt::format("trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", first);
  const std::size_t yellow = out.size();
  out += fmt::format("7 0 obj\n{}\nendobj\n", content(kYellow));
  const std::size_t second = out.size();
  out += fmt::format("xref\n0 1\n0000000000 65535 f \n7 1\n{:010} 00000 n \n", yellow);
  out += fmt::format("trailer\n<< /Size 9 /Root 1 0 R /Prev {} >>\nstartxref\n{}{}%%EOF\n", first, second,
                     after_offset);
  return out;
}

// A "startxref" whose number runs on into another byte is one the parser passes over for
// the one before: the file is its older revision, every object of it, as the parser has it.
TEST(OneReading, AStartxrefTheParserPassesOverLeavesTheWholeFileToIt) {
  const struct {
    const char* name;
    std::string after;
    std::string page_2;
  } cases[] = {
      {"its own line", "\n", kYellow},
      {"a byte glued to the number", "\xea", kGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = updated_pages(c.after);
    auto document = parse_document(bytes, "in.pdf", {.scope = ReadScope::OnDemand});
    ASSERT_TRUE(document) << document.error().text();
    const PageList pages = page_list(*document);
    EXPECT_EQ(page_content(*document, pages, 1), kRed + " rg 0 0 50 50 re f");
    EXPECT_EQ(page_content(*document, pages, 2), c.page_2 + " rg 0 0 50 50 re f");
    QPDF qpdf;
    EXPECT_EQ(testing::first_difference(*document, parsed(qpdf, bytes), 100), "");
  }
}

// Object 5 lies twice in object stream 4, "(first)" then "(second)", its entry naming
// the copy at `index`.
std::string object_stream_with_a_number_twice(int index) {
  const std::string header = "5 0 5 8 ";
  const std::string data = header + "(first) (second) ";
  std::map<int, std::size_t> at;
  std::string out = body({{1, "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>"},
                          {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                          {4, fmt::format("<< /Type /ObjStm /N 2 /First {} /Length {} >>\nstream\n{}\nendstream",
                                          header.size(), data.size(), data)}},
                         at);
  const std::size_t xref = out.size();
  std::string rows;
  const auto row = [&](int type, std::size_t field, int third) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xff);
    rows += static_cast<char>(third);
  };
  row(0, 0, 255);
  row(1, at[1], 0);
  row(1, at[2], 0);
  row(0, 0, 0);
  row(1, at[4], 0);
  row(2, 4, index);
  row(1, xref, 0);
  out += fmt::format("6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 1] /Root 1 0 R /Length {} >>\nstream\n", rows.size());
  out += rows + fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", xref);
  return out;
}

// The copy the entry's index names is the object, as renderers read it (the parser takes
// the last); an index that names another object gives the last copy.
TEST(OneReading, ANumberTwiceInAnObjectStreamIsTheCopyItsEntryNames) {
  for (const auto& [index, copy] : {std::pair{0, "first"}, std::pair{1, "second"}, std::pair{7, "second"}}) {
    SCOPED_TRACE(index);
    const std::string bytes = object_stream_with_a_number_twice(index);
    auto document = parse_document(bytes, "in.pdf", {.scope = ReadScope::OnDemand});
    ASSERT_TRUE(document) << document.error().text();
    auto object = document->get(ObjectId{5, 0});
    ASSERT_TRUE(object) << object.error().text();
    EXPECT_EQ(**object, Object::string(copy));
    QPDF qpdf;
    EXPECT_EQ(testing::first_difference(*document, parsed(qpdf, bytes), 100), "");
  }
}

// A table whose first subsection is numbered from 1 but starts with object 0's free
// entry: every entry names the object before its own. Under a /Size one past it, the
// first header that names another object sends the whole file to the parser; under the
// file's true /Size, which the own table's last number reaches, the parser reads it from
// the start, the catalog first. Either way its rebuilt table gives every page, the
// object the entries call free included, as the parser gives them.
TEST(OneReading, ATableThatDisagreesWithTheFileIsRebuiltForTheWholeFile) {
  std::map<int, std::size_t> at;
  const std::string objects =
      body({{1, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 7 0 R >>"},
            {2, "<< /Type /Catalog /Pages 3 0 R >>"},
            {3, "<< /Type /Pages /Kids [1 0 R 4 0 R 5 0 R] /Count 3 >>"},
            {4, page(6).replace(page(6).find("2 0 R"), 5, "3 0 R")},
            {5, page(8).replace(page(8).find("2 0 R"), 5, "3 0 R")},
            {6, content(kRed)},
            {7, content(kBlue)},
            {8, content(kCyan)}},
           at);
  for (const int size : {10, 9}) {
    SCOPED_TRACE(size);
    std::string bytes = objects;
    bytes += "xref\n1 9\n0000000000 65535 f \n";
    for (int n = 1; n <= 8; ++n) bytes += fmt::format("{:010} 00000 n \n", at[n]);
    bytes += fmt::format("trailer\n<< /Size {} /Root 2 0 R >>\nstartxref\n{}\n%%EOF\n", size, objects.size());

    TempDir dir;
    testing::write_bytes(dir / "in.pdf", bytes);
    SourceCache cache;
    auto source = source_document(cache, dir / "in.pdf");
    ASSERT_TRUE(source) << source.error().text();
    ASSERT_EQ((*source)->pages.size(), 3u);
    EXPECT_EQ(page_content((*source)->document, (*source)->pages, 1), kBlue + " rg 0 0 50 50 re f");
    EXPECT_EQ(page_content((*source)->document, (*source)->pages, 2), kRed + " rg 0 0 50 50 re f");
    EXPECT_EQ(page_content((*source)->document, (*source)->pages, 3), kCyan + " rg 0 0 50 50 re f");
    auto whole = parse_document(bytes, "in.pdf");
    ASSERT_TRUE(whole) << whole.error().text();
    QPDF qpdf;
    EXPECT_EQ(parsed(qpdf, bytes).getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 3);
    // Its table rebuilt, it warns of nothing more.
    qpdf.getWarnings();
    EXPECT_EQ(testing::first_difference(*whole, qpdf, 100), "");
  }
}

}  // namespace
}  // namespace folv::pdf
