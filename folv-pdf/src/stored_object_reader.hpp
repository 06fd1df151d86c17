// Reads an object stored in the file itself straight from the parser's tokens into the
// object model, without the parser building its own copy first: most of a document's
// objects are plain dictionaries, arrays and numbers, which this reads at a fraction of
// the parser's cost.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qpdf/InputSource.hh>
#include <qpdf/QPDFObjGen.hh>

#include "folv/pdf/object.hpp"
#include "folv/pdf/reader.hpp"

namespace folv::pdf {

// How large an object of the page tree may be under a bound of `pages` pages: one with
// more references than the pages and a few spare ones, or with more tokens than those
// references allow, is refused before anything of it is kept.
struct TokenBounds {
  std::uint64_t pages = 0;

  std::uint64_t max_references() const { return pages + 64; }
  std::uint64_t max_tokens() const { return 4 * max_references(); }
};

// What the object a stream's /Length names gives: its size (Known), nothing that can be
// read here (Unknown: the stream is left to the parser), or nothing without reading a
// stream, itself or another (Unmeasurable: the data ends at "endstream", as the parser
// finds the end of a stream whose /Length is wrong).
struct StreamLength {
  enum class Kind : std::uint8_t { Known, Unknown, Unmeasurable };
  Kind kind = Kind::Unknown;
  std::int64_t size = 0;
};

// The length that object `id` gives a stream whose /Length names it.
using LengthLookup = std::function<StreamLength(ObjectId id)>;

// The head of a stream stored in the file: the object its /Length names, if any.
struct StreamHead {
  std::optional<ObjectId> length;
};

// The one value `text` holds, read as an object stored in the file is: an object of an
// object stream. None when it holds anything else or what the parser would read otherwise.
std::optional<Object> read_value(std::string_view text);

class StoredObjectReader {
 public:
  explicit StoredObjectReader(std::shared_ptr<InputSource> input) : input_(std::move(input)) {}

  // The object `id` stored at `offset`, read from its "number generation obj" to its
  // "endobj". None leaves the object to the parser: a stream, a header naming another
  // object, and anything the parser would repair or might read otherwise (a bad token,
  // a key given twice, a dictionary value that is null, a number out of range). Within
  // `bounds`, the tokens up to "endobj" or "stream" are counted whatever they are, and
  // an object beyond them is refused: TooManyPages for its references, Parse for its
  // tokens. Given `length`, a stream is read too, with its stored bytes, when its
  // /Length (direct or through `length`) ends the data right before "endstream", or
  // when `length` finds it Unmeasurable; any other stream is the parser's. The input's
  // position is kept.
  using Read = std::expected<std::optional<Object>, SourcePdfError>;
  Read read(qpdf_offset_t offset, QPDFObjGen id, const std::optional<TokenBounds>& bounds,
            const LengthLookup& length = {});

  // Whether the object `id` stored at `offset` is a node of the page tree (a dictionary
  // whose /Type is /Pages, or that has no /Type name but /Kids), told from the keys of its
  // dictionary without building its values. None where only reading it whole tells: no
  // plain dictionary object there, a /Type given by reference, a key given twice, a null
  // value, or any token the reading would leave to the parser. The input's position is
  // kept.
  std::optional<bool> page_tree_node(qpdf_offset_t offset, QPDFObjGen id);

  // The head of the stream `id` stored at `offset`, none when it is no stream. Its length
  // is what the parser would follow: the last "/Length n g R" of the stream's own
  // dictionary, whatever else the dictionary holds. The input's position is kept.
  std::optional<StreamHead> stream_head(qpdf_offset_t offset, QPDFObjGen id);

  // The id of the object whose "number generation obj" starts at `offset`; none when
  // no such header is there. The input's position is kept.
  std::optional<QPDFObjGen> stored_id(qpdf_offset_t offset);

  // The dictionary that starts at `offset`, read to its closing ">>": a classic trailer.
  // None when anything else is there, or when "stream" follows it. The input's position
  // is kept.
  std::optional<Dictionary> read_dictionary(qpdf_offset_t offset);

 private:
  // read() from `tokens`, which start at the object's header; none when they stop before
  // the object is read.
  template <class Tokens>
  std::optional<Read> read_tokens(Tokens& tokens, QPDFObjGen id, const std::optional<TokenBounds>& bounds,
                                  const LengthLookup& length);
  // The stream whose dictionary `dict` ends with the "stream" keyword just read; none
  // when its data does not end where its /Length says.
  std::optional<Object> read_stream(Dictionary dict, const LengthLookup& length);
  // The stream of `dict` whose data starts at `start` and ends where "endstream" (or
  // "endobj") first follows; none when neither does.
  std::optional<Object> read_to_end(Dictionary dict, qpdf_offset_t start);

  std::shared_ptr<InputSource> input_;
};

}  // namespace folv::pdf
