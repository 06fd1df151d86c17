// Reading a PDF file into the object model.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "folv/pdf/document.hpp"
#include "folv/io/scoped_fd.hpp"

namespace folv::pdf {

// Why a source PDF could not be read.
class SourcePdfError {
 public:
  enum class Kind : std::uint8_t { Encrypted, Parse, TooManyPages, Cancelled };

  static SourcePdfError encrypted() { return SourcePdfError(Kind::Encrypted, {}); }
  static SourcePdfError parse(std::string text) { return SourcePdfError(Kind::Parse, std::move(text)); }
  // "the page tree lists more than {limit} pages".
  static SourcePdfError too_many_pages(std::uint64_t limit);
  // A Parse failure: "the file is damaged and could not be repaired within {limit} s".
  static SourcePdfError not_repaired_within(std::chrono::seconds limit);
  // "cancelled".
  static SourcePdfError cancelled();

  Kind kind() const { return kind_; }
  // The object model's error text of a Parse failure, the bound of TooManyPages,
  // "cancelled"; empty for Encrypted.
  const std::string& text() const { return text_; }

 private:
  SourcePdfError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

// Which of the parsed file's objects a reader converts into the object model.
enum class ReadScope : std::uint8_t {
  // Every object.
  Whole,
  // Nothing at first: each object is read when it is first looked up, and read again
  // after Document::release_loaded(), so that a document of any size is held only as far
  // as its readers look at once. The file stays open while the document lives.
  OnDemand,
};

// The caller's cancellation of a read: asked now and then while the file is read.
using ReadCancel = std::function<bool()>;

// How long the parser may take over one piece of its work (opening a file, reading an
// object) before the file counts as damaged beyond repair: a sound file takes a small
// part of it, a damaged one is searched and rebuilt within it.
inline constexpr std::chrono::seconds kRepairLimit{20};

// What a reader converts, and what it refuses before converting anything.
struct ReadOptions {
  // The pages of the page tree, counted as page_map numbers them up to the first page
  // that is no dictionary; a tree listing more fails with TooManyPages.
  std::optional<std::uint64_t> max_pages;
  ReadScope scope = ReadScope::Whole;
  // Once it answers true, the read fails with Cancelled; a document read on demand asks
  // it for as long as it lives, and fails each later look-up with "cancelled".
  ReadCancel cancelled;
  // The parser's work beyond it fails as not_repaired_within(repair_limit).
  std::chrono::seconds repair_limit = kRepairLimit;
};

// Parses a whole PDF file held in memory. The parser repairs what it can
// (a damaged cross-reference table, wrong stream lengths) and reads
// cross-reference streams and object streams. Every object keeps its id, every
// stream its stored, still encoded bytes (marked as already compressed);
// references to missing objects stay references. An encrypted file that opens
// with the empty user password comes out decrypted, without its /Encrypt; one
// that needs a password is refused. `options.scope` can narrow what is converted.
// `description` names the data in the parser's messages.
std::expected<Document, SourcePdfError> parse_document(std::string_view bytes, std::string_view description,
                                                       const ReadOptions& options = {});

// parse_document reading from an open, seekable file as it goes, so that nothing of
// the file is held beyond what the parser keeps; the descriptor is closed. A file
// without "%PDF-" in its first 1024 bytes is refused before it is parsed.
std::expected<Document, SourcePdfError> parse_document_file(io::ScopedFd file, std::string_view description,
                                                            const ReadOptions& options = {});

}  // namespace folv::pdf
