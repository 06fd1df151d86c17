// Writing a document as a PDF file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "folv/io/atomic_file.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/error.hpp"

namespace folv::pdf {

enum class XrefForm : std::uint8_t {
  // A classic cross-reference table; every object written on its own.
  Table,
  // A cross-reference stream, with the objects that are no streams (generation 0)
  // packed into object streams. The file version is raised to 1.5 where lower.
  Stream,
};

struct WriteOptions {
  XrefForm xref = XrefForm::Table;
  // Flate-compress the data of every stream that is not marked as already
  // compressed and has no /Filter.
  bool compress = true;
  // Compress on threads of the serializer's own while the writing goes on; off, each
  // stream is compressed as it is written. The bytes are the same either way.
  bool compress_in_background = true;
};

// An object that the document does not hold, spelled by the serializer where an object of
// its number goes: for a value that would take many times its text as objects, such as the
// root of a page tree over a million pages. It is no stream.
struct SpelledObject {
  ObjectId id;
  // Appends the object in PDF syntax; false when it holds what PDF cannot express.
  std::function<bool(std::string& out)> spell;
};

// The objects are written in id order with their own ids, `spelled` among them; a
// stream's /Length is the byte count written. Fails for a document that holds what PDF
// cannot express (a non-finite real, a stream inside another object, one object number
// under two generations, a malformed version), or a spelled object under a number it holds.
std::expected<std::string, PdfError> serialize(const Document& document, const WriteOptions& options = {},
                                               std::span<const SpelledObject> spelled = {});

// Receives the file's bytes in order, in pieces of at most about a megabyte besides
// large stream data, which comes in one piece; an error stops the writing.
using ByteSink = std::function<std::expected<void, PdfError>(std::string_view)>;

// A sink that appends to `file`, which must outlive it.
ByteSink file_sink(io::AtomicFile& file);

// The same bytes as `serialize`, handed to `sink` as they are made.
std::expected<void, PdfError> serialize_to(const Document& document, const WriteOptions& options, const ByteSink& sink,
                                           std::span<const SpelledObject> spelled = {});

// A number of `document` that no object takes, now or later: for an object written out
// as soon as it is made.
ObjectId reserve_number(Document& document);

// A file written while its document is still being made: an object handed to `write`
// goes out as soon as those before it have (in the Stream form, objects that are no
// streams are packed into object streams of a hundred as they come) and only its
// cross-reference entry is kept; `finish` writes the objects the document holds, the
// cross-reference and the trailer. `serialize_to` is `begin` followed by `finish`.
// Objects wait in order while the data of one before them is compressed, up to a bound
// past which `write` waits too; an error of that compression comes from the `write` or
// `finish` that would put the object out, and from every call after.
class IncrementalSerializer {
 public:
  // Writes the header of a file of `version`.
  static std::expected<IncrementalSerializer, PdfError> begin(const std::string& version, const WriteOptions& options,
                                                              ByteSink sink);

  IncrementalSerializer(IncrementalSerializer&&) noexcept;
  IncrementalSerializer& operator=(IncrementalSerializer&&) noexcept;
  ~IncrementalSerializer();

  // Fails as `serialize` does for what PDF cannot express. An object stream that `object`
  // fills takes its number from `numbers` (reserve_number), the document whose objects
  // `finish` writes.
  std::expected<void, PdfError> write(ObjectId id, const Object& object, Document& numbers);
  // Every object of `document` and `spelled`, none under a number written before.
  std::expected<void, PdfError> finish(const Document& document, std::span<const SpelledObject> spelled = {}) &&;

 private:
  class State;
  explicit IncrementalSerializer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Writes the file through an AtomicFile: `path` is replaced whole or not at all.
std::expected<void, PdfError> write_file(const Document& document, const std::filesystem::path& path,
                                         const WriteOptions& options = {}, std::span<const SpelledObject> spelled = {});

}  // namespace folv::pdf
