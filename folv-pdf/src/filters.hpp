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

// The two decoders whose output can be thousands of times their input charge its growth
// to `charge`, and fail with StreamDecodeError::over_budget() where it refuses. Flate keeps
// the output cut at the limit only when `keep_cut`; else a stream found past the limit
// ends at once, exceeded and empty, and one past what the budget can ever hold is over it;
// when `copied`, so is one that the budget cannot hold twice over (see DecodeLimits).
std::expected<StepOutput, StreamDecodeError> flate_decode(std::string_view input, std::uint64_t limit,
                                                          DecodeCharge& charge, bool keep_cut, bool copied = false);
// How many bytes `input` inflates to, counted without being held, the count stopping once
// it passes `most`; data that turns out damaged counts what inflated before the damage.
std::expected<std::uint64_t, StreamDecodeError> flate_count(std::string_view input, std::uint64_t most);
// Inflates `input` in pieces handed to `piece` as they come, holding none of them: the
// errors of flate_decode, and true when the output passes `limit` (inflating then stops).
std::expected<bool, StreamDecodeError> flate_pieces(std::string_view input, std::uint64_t limit,
                                                    const std::function<void(std::string_view)>& piece);
std::expected<StepOutput, StreamDecodeError> lzw_decode(std::string_view input, std::uint64_t limit, bool early_change,
                                                        DecodeCharge& charge);
std::expected<StepOutput, StreamDecodeError> ascii85_decode(std::string_view input, std::uint64_t limit);
std::expected<StepOutput, StreamDecodeError> ascii_hex_decode(std::string_view input, std::uint64_t limit);
std::expected<StepOutput, StreamDecodeError> run_length_decode(std::string_view input, std::uint64_t limit);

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
