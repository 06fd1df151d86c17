// The cross-reference table of a file, read straight from its xref sections (classic
// tables and cross-reference streams) into one compact table, so that a sound file is
// read without the parser building its own table of every object first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/InputSource.hh>
#include <qpdf/QPDFObjGen.hh>

#include "folv/pdf/object.hpp"

namespace folv::pdf {

// One cross-reference entry, in 16 bytes: a million-page file has two million.
struct XrefSlot {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  // 0: free; 1: stored in the file at offset(); 2: in the object stream numbered
  // offset(), the index()th object it holds.
  std::uint8_t type = 0;

  static XrefSlot free(std::uint32_t number) { return {number, 0, 0, 0}; }
  static XrefSlot in_file(std::uint32_t number, std::uint16_t generation, qpdf_offset_t offset) {
    return {number, generation, 1, static_cast<std::uint64_t>(offset)};
  }
  static XrefSlot in_stream(std::uint32_t number, std::uint32_t stream, std::uint32_t index) {
    return {number, 0, 2, std::uint64_t{stream} << 32 | index};
  }

  qpdf_offset_t offset() const { return static_cast<qpdf_offset_t>(type == 2 ? place >> 32 : place); }
  std::uint32_t index() const { return static_cast<std::uint32_t>(place); }
  QPDFObjGen og() const { return QPDFObjGen(static_cast<int>(number), generation); }

  // Type 1: the offset; type 2: the stream's number in the high half, the index in the low.
  std::uint64_t place = 0;
};
static_assert(sizeof(XrefSlot) == 16);

// The objects of a file, ascending by number and generation, free ones left out.
using XrefTable = std::vector<XrefSlot>;

// The entry of `og` in `table`; null when it has none.
const XrefSlot* find_slot(const XrefTable& table, QPDFObjGen og);

// What a file's cross-reference sections give.
struct CrossReference {
  XrefTable table;
  // The newest section's trailer dictionary (a cross-reference stream's dictionary).
  Dictionary trailer;
  // The header's version, "1.7".
  std::string version;
};

// The cross-reference of `input` as a plainly sound file has it: "%PDF-" at its start,
// the last "startxref" naming a chain of sections through /Prev, each entry well formed,
// every object number below the newest trailer's /Size. None for anything else (a
// damaged file, a hybrid one with /XRefStm, an encrypted one, the same object number
// under two generations): the parser opens such a file and repairs what it needs to.
std::optional<CrossReference> read_cross_reference(const std::shared_ptr<InputSource>& input);

// Whether the last "startxref" of `input` runs on into other bytes (its keyword or its
// number): a damaged last revision, which the parser passes over for the one before.
bool last_startxref_runs_on(InputSource& input);

// Where the revisions after the one the parser reads begin in the bytes of a whole file,
// when it passes over the last one for an older "startxref": the bytes before that offset
// are the file as it reads it. None when it reads the last revision, or rebuilds its table
// from the whole file.
std::optional<std::uint64_t> passed_over_revision_start(std::string_view file);

// What tells one state of a file from another: the same file unchanged since.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the open file `fd`; none when it cannot be asked.
std::optional<FileIdentity> identity_of(int fd);

// read_cross_reference, shared between the documents that read one file at once: while
// a cross-reference of the file as `identity` has it is held, it is given again instead
// of being read. Without an identity it is read.
std::shared_ptr<const CrossReference> shared_cross_reference(const std::shared_ptr<InputSource>& input,
                                                             const std::optional<FileIdentity>& identity);

}  // namespace folv::pdf
