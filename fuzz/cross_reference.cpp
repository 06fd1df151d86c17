// The file's own cross-reference table against qpdf's on the same bytes: wherever ours is
// read, it must hold qpdf's entries, and the document read through it must give for each
// entry the object qpdf gives. A difference aborts with both readings.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "cross_reference.hpp"
#include "driver.hpp"
#include "folv/pdf/reader.hpp"
#include "qpdf_view.hpp"

namespace folv::pdf {
namespace {

// The most entries whose objects are compared for one input.
constexpr std::size_t kObjectsCompared = 256;

std::shared_ptr<InputSource> source_of(std::string_view bytes) {
  auto* copy = new Buffer(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy->getBuffer());
  return std::make_shared<BufferInputSource>("fuzz.pdf", copy, true);
}

[[noreturn]] void differ(const std::string& what) {
  std::fprintf(stderr, "the readings differ: %s\n", what.c_str());
  std::abort();
}

using testing::XrefRow;

std::vector<XrefRow> own_rows(const XrefTable& table) {
  std::vector<XrefRow> rows;
  for (const XrefSlot& slot : table) rows.emplace_back(slot.number, slot.generation, slot.type, slot.offset());
  return rows;
}

std::string text_of(const std::vector<XrefRow>& rows) {
  std::string text;
  for (const auto& [number, generation, type, at] : rows) {
    text += std::to_string(number) + " " + std::to_string(generation) + " t" + std::to_string(type) + "@" +
            std::to_string(at) + "; ";
  }
  return text;
}

void compare(std::string_view input) {
  std::optional<CrossReference> own;
  try {
    own = read_cross_reference(source_of(input));
  } catch (const std::exception&) {
    return;
  }
  if (!own) return;
  QPDF qpdf;
  qpdf.setSuppressWarnings(true);
  try {
    qpdf.processInputSource(source_of(input));
  } catch (const std::exception&) {
    return;
  }
  const std::vector<XrefRow> ours = own_rows(own->table);
  std::vector<XrefRow> theirs;
  try {
    theirs = testing::qpdf_table(qpdf);
  } catch (const std::exception&) {
    return;
  }
  if (ours != theirs) differ("tables: ours " + text_of(ours) + "| qpdf's " + text_of(theirs));

  auto document = parse_document(input, "fuzz.pdf", {.scope = ReadScope::OnDemand});
  if (!document) return;
  std::string difference;
  try {
    difference = testing::first_difference(*document, qpdf, kObjectsCompared);
  } catch (const std::exception&) {
    return;
  }
  if (!difference.empty()) differ(difference);
}

}  // namespace
}  // namespace folv::pdf

void folv::fuzz::fuzz_one(std::string_view input) { pdf::compare(input); }
