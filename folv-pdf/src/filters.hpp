// The decoders of the stream filters, each bounded by an output limit.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::pdf::filters {

// A step's output; `exceeded` when the decoder stopped at the limit, the output
// then cut to exactly the limit.
struct StepOutput {
  std::string bytes;
  bool exceeded = false;
};

// The decoders whose output can be thousands of times their input charge its growth to
// `charge`, and fail with StreamDecodeError::over_budget() where it refuses. They keep the
// output cut at the limit only when `keep_cut`; else a stream found past the limit ends at
// once, exceeded and empty, and one past what the budget can ever hold is over it. Flate
// counts its output once it grows large, LZW and RunLength before they keep any; when
// `copied`, each refuses a stream that the budget cannot hold twice over (see DecodeLimits).
std::expected<StepOutput, StreamDecodeError> flate_decode(std::string_view input, std::uint64_t limit,
                                                          DecodeCharge& charge, bool keep_cut, bool copied = false);
std::expected<StepOutput, StreamDecodeError> lzw_decode(std::string_view input, std::uint64_t limit, bool early_change,
                                                        DecodeCharge& charge, bool keep_cut, bool copied);
std::expected<StepOutput, StreamDecodeError> run_length_decode(std::string_view input, std::uint64_t limit,
                                                               DecodeCharge& charge, bool keep_cut, bool copied);
// How many bytes `input` decodes to, counted without being held, the count stopping once
// it passes `most`. Damaged Flate data counts what inflated before the damage; damaged
// data of the others fails as their decoders fail.
std::expected<std::uint64_t, StreamDecodeError> flate_count(std::string_view input, std::uint64_t most);
// Whether Flate data ends before its end marker: cut short, damaged on the way, or no
// Flate data at all (data past the decoder's limit is not).
bool flate_is_cut(std::string_view input);
// Inflates `input` in pieces handed to `piece` as they come, holding none of them: the
// errors of flate_decode, and true when the output passes `limit` (inflating then stops).
std::expected<bool, StreamDecodeError> flate_pieces(std::string_view input, std::uint64_t limit,
                                                    const std::function<void(std::string_view)>& piece);
std::expected<std::uint64_t, StreamDecodeError> lzw_count(std::string_view input, std::uint64_t most,
                                                          bool early_change);
std::expected<std::uint64_t, StreamDecodeError> run_length_count(std::string_view input, std::uint64_t most);

// Where a decoder that counts before it keeps stops counting: the limit, or what the
// budget has left when that is less (half of it and what the charge holds when `copied`).
std::uint64_t counted_most(std::uint64_t limit, const DecodeCharge& charge, bool copied);
// Makes room in `output` for `count` decoded bytes, counted up to one past counted_most():
// the budget's error past what it has left or past a limit only it sets; false, `output`
// exceeded and empty, past the limit when the output is not kept cut; else true, the
// room (up to the limit) taken from `charge`, `output` exceeded when it is cut.
std::expected<bool, StreamDecodeError> make_counted_room(std::uint64_t count, std::uint64_t limit, DecodeCharge& charge,
                                                         bool keep_cut, bool copied, StepOutput& output);
std::expected<StepOutput, StreamDecodeError> ascii85_decode(std::string_view input, std::uint64_t limit);
std::expected<StepOutput, StreamDecodeError> ascii_hex_decode(std::string_view input, std::uint64_t limit);

// Undoes the TIFF or PNG predictor of a FlateDecode or LZWDecode step in place.
// `truncated` tells that the step was cut at its limit and kept, so a partial
// last row is dropped instead of refused.
std::expected<void, StreamDecodeError> apply_predictor(std::string& data, const DecodeParams& params,
                                                       std::string_view filter, const DecodeLimits& limits,
                                                       bool truncated);

// What apply_predictor would refuse in bytes that stream past, holding none of them: the
// parameters, a partial last row and the first PNG row of an unknown filter type, told
// in that order once every byte has passed.
class PredictorCheck {
 public:
  PredictorCheck(const DecodeParams& params, std::string_view filter, const DecodeLimits& limits);
  void feed(std::string_view bytes);
  std::expected<void, StreamDecodeError> finish() const;

 private:
  const DecodeParams& params_;
  std::string_view filter_;
  std::optional<StreamDecodeError> layout_error_;
  std::uint64_t stride_ = 0;
  std::uint64_t seen_ = 0;
  std::optional<std::pair<std::uint64_t, unsigned>> bad_row_;  // row, filter type
};

// Appends `bytes` to `out` so that `out` never grows past `limit`; true when
// bytes had to be dropped.
bool append_limited(std::string& out, std::string_view bytes, std::uint64_t limit);

// The ASCII filters' white space: NUL, HT, LF, FF, CR and SP.
inline bool is_filter_white_space(unsigned char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

}  // namespace folv::pdf::filters
