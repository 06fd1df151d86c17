// Hostile and damaged source files: stream lengths that lead back into streams, files the
// parser must repair, and reads that are cancelled or take too long.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/source.hpp"

namespace folv::pdf {
namespace {

using testing::TempDir;

const std::string kCatalogBody = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPagesBody = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string kPageBody = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>";

std::string content_stream(std::string_view length) {
  return fmt::format("<< /Length {} >>\nstream\n0 g 0 0 5 5 re f\nendstream", length);
}

// A file whose objects 5 and 6 lie in the object stream 7, whose own /Length is object 6:
// it cannot be read without reading itself. Object 4, the page's content, takes its
// /Length from object 5.
std::string object_stream_measured_by_itself() {
  const std::string members = "5 0 6 3";
  const std::string packed = members + " 16 99";
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  const auto add = [&](int number, const std::string& body) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
  };
  add(1, kCatalogBody);
  add(2, kPagesBody);
  add(3, kPageBody);
  add(4, content_stream("5 0 R"));
  add(7, fmt::format("<< /Type /ObjStm /N 2 /First {} /Length 6 0 R >>\nstream\n{}\nendstream", members.size() + 1,
                     packed));
  const std::size_t xref = out.size();
  // Entries of 1 + 4 + 2 bytes for objects 0 to 8: type, offset or stream, index.
  std::string rows;
  const auto row = [&](int type, std::size_t field, int index) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xff);
    rows += static_cast<char>(index >> 8);
    rows += static_cast<char>(index & 0xff);
  };
  row(0, 0, 0xffff);
  for (std::size_t i = 0; i < 4; ++i) row(1, offsets[i], 0);
  row(2, 7, 0);
  row(2, 7, 1);
  row(1, offsets[4], 0);
  row(1, xref, 0);
  out += fmt::format("8 0 obj\n<< /Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R /Length {} >>\nstream\n", rows.size());
  out += rows;
  out += fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", xref);
  return out;
}

// A stream whose /Length names its own stream, two streams naming each other's, and a
// /Length read from an object stream measured by itself: none can be measured, and each
// is read to its "endstream", on demand as in a whole read.
TEST(DamagedSource, StreamLengthsThatLeadBackIntoStreamsAreFoundByEndstream) {
  struct Case {
    std::string name;
    std::string file;
  };
  const Case cases[] = {
      {"itself", testing::pdf_from_objects({kCatalogBody, kPagesBody, kPageBody, content_stream("4 0 R")})},
      {"each other", testing::pdf_from_objects({kCatalogBody, kPagesBody, kPageBody, content_stream("5 0 R"),
                                                "<< /Length 4 0 R >>\nstream\nxyz\nendstream"})},
      {"object stream", object_stream_measured_by_itself()},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_bytes(dir / "in.pdf", c.file);
    for (const ReadScope scope : {ReadScope::OnDemand, ReadScope::Whole}) {
      auto document = read_source_pdf(dir / "in.pdf", {.scope = scope});
      ASSERT_TRUE(document) << document.error().text();
      const Object* content = document->find({4, 0});
      ASSERT_NE(content, nullptr);
      ASSERT_NE(content->as_stream(), nullptr);
      EXPECT_TRUE(content->as_stream()->bytes().starts_with("0 g 0 0 5 5 re f")) << content->as_stream()->bytes();
    }
  }
}

// Stream lengths leading from stream to stream thousands deep, which the parser would
// follow until its stack overflows: each stream is read to its "endstream", and one whose
// dictionary cannot be read here is refused, naming it.
TEST(DamagedSource, AChainOfStreamLengthsIsNeverFollowed) {
  TempDir dir;
  for (const std::string_view extra : {"", "/Dropped null"}) {
    SCOPED_TRACE(extra);
    std::vector<std::string> objects = {kCatalogBody, kPagesBody, kPageBody};
    for (int i = 0; i < 20'000; ++i) {
      objects.push_back(content_stream(fmt::format("{} 0 R {}", objects.size() + 2, extra)));
    }
    objects.push_back("4");
    testing::write_bytes(dir / "chain.pdf", testing::pdf_from_objects(objects));
    for (const ReadScope scope : {ReadScope::OnDemand, ReadScope::Whole}) {
      auto document = read_source_pdf(dir / "chain.pdf", {.scope = scope});
      if (extra.empty()) {
        ASSERT_TRUE(document) << document.error().text();
        EXPECT_TRUE(document->get({4, 0}).value()->as_stream()->bytes().starts_with("0 g"));
      } else if (scope == ReadScope::OnDemand) {
        ASSERT_TRUE(document) << document.error().text();
        EXPECT_EQ(document->get({4, 0}).error().text(),
                  "cannot read object (4, 0): object 4 0: its /Length names a stream, and its data cannot be read");
      } else {
        ASSERT_FALSE(document);
        EXPECT_THAT(document.error().text(),
                    ::testing::EndsWith("its /Length names a stream, and its data cannot be read"));
      }
    }
  }
}

// A file of `pages` pages whose cross-reference offset is wrong: the parser rebuilds the
// table from the whole file.
std::string damaged_file(int pages) {
  std::vector<std::string> objects = {kCatalogBody, ""};
  std::string kids;
  for (int page = 0; page < pages; ++page) {
    kids += fmt::format("{} 0 R ", objects.size() + 1);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents {} 0 R >>", objects.size() + 2));
    objects.push_back(content_stream("99"));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  std::string file = testing::pdf_from_objects(objects);
  file.replace(file.rfind("startxref\n") + 10, 1, "9");
  return file;
}

// A file the parser repairs reads on demand as the parser gives it: its streams of wrong
// lengths, read to their "endstream", whatever needs the parser after the open.
TEST(DamagedSource, ARepairedFileReadsOnDemandAsTheParserRepairsIt) {
  TempDir dir;
  testing::write_bytes(dir / "damaged.pdf", damaged_file(3));
  auto whole = read_source_pdf(dir / "damaged.pdf");
  SourceCache cache;
  auto lazy = source_document(cache, dir / "damaged.pdf");
  ASSERT_TRUE(whole && lazy);
  ASSERT_EQ((*lazy)->pages.size(), 3u);
  for (const auto& [id, object] : whole->objects()) {
    const Object* read = (*lazy)->document.find(id);
    ASSERT_NE(read, nullptr) << to_string(id);
    // The page tree's node is read without its kids, which the page list holds.
    Object expected = object;
    if (Dictionary* node = expected.as_dictionary()) node->remove("Kids");
    EXPECT_EQ(*read, expected) << to_string(id);
  }
  const Stream* content = (*lazy)->document.find({4, 0})->as_stream();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->bytes(), "0 g 0 0 5 5 re f\n");
}

TEST(DamagedSource, ARepairThatTakesTooLongIsRefusedNamingTheLimit) {
  TempDir dir;
  testing::write_bytes(dir / "damaged.pdf", damaged_file(50));
  for (const ReadScope scope : {ReadScope::Whole, ReadScope::OnDemand}) {
    auto refused = read_source_pdf(dir / "damaged.pdf", {.scope = scope, .repair_limit = std::chrono::seconds(0)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), SourcePdfError::Kind::Parse);
    EXPECT_EQ(refused.error().text(), "the file is damaged and could not be repaired within 0 s");
    EXPECT_TRUE(read_source_pdf(dir / "damaged.pdf", {.scope = scope}));
  }
}

// A cancel ends the read wherever it comes: during the parser's repair of the file,
// and after the open, when the document reads its objects on demand.
TEST(DamagedSource, ACancelledReadStopsAndSaysSo) {
  TempDir dir;
  const auto path = dir / "damaged.pdf";
  testing::write_bytes(path, damaged_file(2000));
  // Asked again and again while the parser scans the file.
  int asked = 0;
  auto during_repair = read_source_pdf(path, {.scope = ReadScope::OnDemand, .cancelled = [&] { return ++asked > 3; }});
  ASSERT_FALSE(during_repair);
  EXPECT_EQ(during_repair.error().kind(), SourcePdfError::Kind::Cancelled);
  EXPECT_EQ(during_repair.error().text(), "cancelled");

  std::atomic<bool> cancel = false;
  SourceCache cache;
  auto source = source_document(cache, path, [&] { return cancel.load(); });
  ASSERT_TRUE(source) << source.error().message();
  ASSERT_EQ((*source)->pages.size(), 2000u);
  cancel = true;
  const ObjectId last = *(*source)->pages.find((*source)->pages.size());
  EXPECT_EQ((*source)->document.get(last).error().text(),
            fmt::format("cannot read object {}: cancelled", to_string(last)));

  SourceCache other;
  auto refused = source_document(other, path, [] { return true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), fmt::format("pdf: cannot open PDF {}: cancelled", path.string()));
  EXPECT_TRUE(other.empty());
}

}  // namespace
}  // namespace folv::pdf
