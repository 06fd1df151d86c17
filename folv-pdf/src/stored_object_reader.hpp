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

// The integer that object `id` holds, for a stream whose /Length names it; none when it
// holds none.
using LengthLookup = std::function<std::optional<std::int64_t>(ObjectId id)>;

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
  // /Length (direct or through `length`) ends the data right before "endstream"; any
  // other stream is the parser's. The input's position is kept.
  std::expected<std::optional<Object>, SourcePdfError> read(qpdf_offset_t offset, QPDFObjGen id,
                                                            const std::optional<TokenBounds>& bounds,
                                                            const LengthLookup& length = {});

 private:
  // The stream whose dictionary `dict` ends with the "stream" keyword just read; none
  // when its data does not end where its /Length says.
  std::optional<Object> read_stream(Dictionary dict, const LengthLookup& length);

  std::shared_ptr<InputSource> input_;
};

}  // namespace folv::pdf
