// Decoding the stored bytes of a stream through its /Filter chain.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/document.hpp"

namespace folv::pdf {

class StreamDecodeError {
 public:
  enum class Kind : std::uint8_t {
    // The data or the stream dictionary is wrong.
    Malformed,
    // The data may be valid but is not decoded here.
    Unsupported,
  };

  static StreamDecodeError malformed(std::string text) { return {Kind::Malformed, std::move(text)}; }
  static StreamDecodeError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  // Decoded data beyond its limit: "decoded data exceeds the size limit".
  static StreamDecodeError size_limit() { return malformed("decoded data exceeds the size limit"); }
  // Decoded data beyond what the readers of one export may hold at once, `capacity` bytes:
  // "decoded data exceeds the 1536 MiB that one export's streams may hold at once".
  static StreamDecodeError over_budget(std::uint64_t capacity);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "malformed stream data: {}" or "unsupported stream data: {}".
  std::string message() const;

  friend bool operator==(const StreamDecodeError&, const StreamDecodeError&) = default;

 private:
  StreamDecodeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

// The parameters of one filter, with the defaults of an absent /DecodeParms.
struct DecodeParams {
  std::optional<std::int64_t> color_transform;
  std::int64_t predictor = 1;
  std::int64_t colors = 1;
  std::int64_t columns = 1;
  std::int64_t bits_per_component = 8;
  bool early_change = true;

  friend bool operator==(const DecodeParams&, const DecodeParams&) = default;
};

struct FilterStep {
  DecodeParams params;
  // The filter name's bytes as UTF-8, invalid sequences replaced by U+FFFD.
  std::string name;
};

struct DecodeLimits {
  // When set, the row size a predictor works out must equal `row_bytes`.
  bool check_row_bytes = false;
  std::uint64_t row_bytes = 0;
  // The most bytes the last step may produce, and any earlier step.
  std::uint64_t last_limit = 0;
  std::uint64_t intermediate_limit = 0;
  // Whether the last step may stop at `last_limit` and keep what it has.
  bool truncate_last = false;
  // Whether the reader copies the output while it holds it (a page's content joined): a
  // stream that, counted, could not fit the decode budget twice over is refused with the
  // budget's error before it is inflated again into a buffer of its own.
  bool copied = false;
};

// The limit of decode_stream, for every step: 1 GiB.
inline constexpr std::uint64_t kStreamDecodeLimit = std::uint64_t{1} << 30;

// The output of decode_filter: the caller's input itself when there were no
// steps, else a buffer of its own.
class FilterOutput {
 public:
  explicit FilterOutput(std::string_view borrowed) : bytes_(borrowed) {}
  explicit FilterOutput(std::string owned) : bytes_(std::move(owned)) {}

  std::string_view bytes() const {
    return std::visit([](const auto& bytes) { return std::string_view(bytes); }, bytes_);
  }
  bool is_owned() const { return bytes_.index() == 1; }
  // The bytes in a string of their own (a copy only for borrowed bytes).
  std::string take() &&;

 private:
  std::variant<std::string_view, std::string> bytes_;
};

// Decodes the stream's stored bytes through its /Filter and /DecodeParms, all steps
// bounded by the document's decode budget, which the decoded bytes count against for as
// long as they live, and each by kStreamDecodeLimit or, when larger, the budget's
// capacity. A stream without filters gives back its own shared bytes, not a copy.
std::expected<std::shared_ptr<const std::string>, StreamDecodeError> decode_stream(const Document& document,
                                                                                   const Stream& stream);
// The limits of the first form, for a reader that changes only some of them.
DecodeLimits stream_decode_limits(const Document& document);
// The same within `limits`, for a reader that knows how much of the data it can use:
// decoding stops once a step passes its limit, instead of at kStreamDecodeLimit.
std::expected<std::shared_ptr<const std::string>, StreamDecodeError> decode_stream(const Document& document,
                                                                                   const Stream& stream,
                                                                                   const DecodeLimits& limits);

// Whether the stream decodes: decode_stream's error, or none, with a last Flate step
// inflated in pieces that are checked and dropped, not held; its output counts against
// the budget's room as if it were.
std::expected<void, StreamDecodeError> check_stream_decodes(const Document& document, const Stream& stream);

// How many bytes the stream decodes to, its last step counted without being held when it
// is Flate, LZW or RunLength (a predictor left undone), the earlier steps decoded within the document's
// budget; a count stops once it passes `most`. Damaged Flate data counts what inflates
// before the damage, as a lenient reader decodes it; other failures are decode_stream's.
std::expected<std::uint64_t, StreamDecodeError> decoded_size(const Document& document, const Stream& stream,
                                                             std::uint64_t most);

// Whether the stream is Flate data (its first filter) that ends before its end marker: cut
// short (decoded, it holds what inflated before the cut, as renderers read it), damaged on
// the way, or no Flate data at all, which a file that passes it on prints as nothing.
bool is_cut_flate_stream(const Document& document, const Stream& stream);

// Runs `steps` in order over `input`, what their buffers hold charged to `charge`
// (none: unbounded); the output's share stays charged when it is handed back.
std::expected<FilterOutput, StreamDecodeError> decode_filter(std::string_view input,
                                                             const std::vector<FilterStep>& steps,
                                                             const DecodeLimits& limits);
std::expected<FilterOutput, StreamDecodeError> decode_filter(std::string_view input,
                                                             const std::vector<FilterStep>& steps,
                                                             const DecodeLimits& limits, DecodeCharge& charge);

// Whether decode_stream decodes the filter of that name.
bool is_decodable_filter(std::string_view name);

// The filter `name` names in full: "ASCIIHexDecode" for the abbreviation "AHx" that
// inline images use (and some writers use on streams too), any other name as it is.
std::string_view full_filter_name(std::string_view name);

// One /Filter value as its name text, an abbreviation in full; `context` is "/Filter"
// or "/Filter entry".
std::expected<std::string, StreamDecodeError> resolve_filter_name(const Document& document, const Object& value,
                                                                  std::string_view context);

// One /DecodeParms entry as an integer: none when absent or null.
std::expected<std::optional<std::int64_t>, StreamDecodeError> decode_parms_integer(const Document& document,
                                                                                   const Dictionary& dict,
                                                                                   std::string_view key);

// The six parameters of one /DecodeParms dictionary, read in the order
// Predictor, Colors, Columns, BitsPerComponent, EarlyChange, ColorTransform; the
// first failure is returned. Values are not range-checked here.
std::expected<DecodeParams, StreamDecodeError> read_decode_parms(const Document& document, const Dictionary& dict);

}  // namespace folv::pdf
