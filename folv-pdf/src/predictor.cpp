/*
 * Undoes the TIFF (2) or PNG (10 to 15) predictor that a stream's data was written with, turning
 * the rows that come out of a filter into plain sample rows. check_layout validates the parameters
 * and derives the row sizes, and the code after it relies on those sizes without checking again.
 * apply_predictor then rewrites a whole buffer held in memory. PredictorCheck makes the same
 * checks on data passed in pieces and decodes nothing: it is constructed, fed the bytes in order,
 * then asked for its verdict with finish().
 */
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "filters.hpp"

namespace folv::pdf::filters {
namespace {

// Sizes in bytes: `row_size` is a decoded row, `stride` the distance between rows in the encoded
// data. They differ only for PNG, whose rows carry a leading filter type byte.
struct Layout {
  std::uint64_t row_size;
  std::uint64_t stride;
};

StreamDecodeError malformed(std::string text) { return StreamDecodeError::malformed(std::move(text)); }

std::expected<Layout, StreamDecodeError> check_layout(const DecodeParams& params, std::string_view filter,
                                                      const DecodeLimits& limits) {
  // Predictor 1 never gets here, as both callers return before it.
  if (params.predictor != 2 && (params.predictor < 10 || params.predictor > 15)) {
    return std::unexpected(malformed(fmt::format("{}: unknown /Predictor {}", filter, params.predictor)));
  }
  const std::pair<std::string_view, std::int64_t> counts[] = {
      {"Colors", params.colors}, {"Columns", params.columns}, {"BitsPerComponent", params.bits_per_component}};
  // Each count must be positive before the casts to unsigned below, where a negative one would
  // turn into a huge size. It also keeps `stride` above zero, which callers divide by.
  for (const auto& [key, value] : counts) {
    if (value < 1) {
      return std::unexpected(malformed(fmt::format("{}: /DecodeParms /{} is {}", filter, key, value)));
    }
  }
  std::int64_t bits = params.bits_per_component;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
    return std::unexpected(malformed(fmt::format("{}: /DecodeParms /BitsPerComponent is {}", filter, bits)));
  }
  std::uint64_t samples = 0;
  std::uint64_t row_bits = 0;
  // The last condition leaves room for the + 7 that rounds up to whole bytes. Passing here also
  // means colors x columns fits in 64 bits, so undo_tiff multiplies them again unchecked.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(params.colors), static_cast<std::uint64_t>(params.columns),
                             &samples) ||
      __builtin_mul_overflow(samples, static_cast<std::uint64_t>(bits), &row_bits) || row_bits > UINT64_MAX - 7) {
    return std::unexpected(malformed(fmt::format("{}: /DecodeParms row size overflows", filter)));
  }
  // Rows end on a byte boundary: 3 colors x 5 columns x 4 bits are 60 bits, so 8 bytes, with a
  // stride of 8 for TIFF and 9 for PNG.
  std::uint64_t row_size = (row_bits + 7) / 8;
  if (limits.check_row_bytes && row_size != limits.row_bytes) {
    return std::unexpected(malformed(
        fmt::format("/DecodeParms describe rows of {} bytes ({} colors x {} columns x {} bits), the image has {}",
                    row_size, params.colors, params.columns, bits, limits.row_bytes)));
  }
  return Layout{row_size, params.predictor == 2 ? row_size : row_size + 1};
}

// Adds to each sample the sample `colors` positions before it, row by row.
void undo_tiff(std::string& data, const Layout& layout, const DecodeParams& params) {
  auto bits = static_cast<unsigned>(params.bits_per_component);
  auto colors = static_cast<std::uint64_t>(params.colors);
  std::uint64_t samples = colors * static_cast<std::uint64_t>(params.columns);
  auto* bytes = reinterpret_cast<unsigned char*>(data.data());
  // The data must be a whole number of rows, which apply_predictor ensures; a partial last row
  // would be read and written past its end.
  for (std::uint64_t row = 0; row < data.size(); row += layout.row_size) {
    unsigned char* r = bytes + row;
    if (bits == 8) {
      // Going left to right in place matters: the sample added has already been restored. Sums
      // wrap at 256, so 250 + 10 gives 4.
      for (std::uint64_t i = colors; i < samples; ++i) r[i] = static_cast<unsigned char>(r[i] + r[i - colors]);
    } else if (bits == 16) {
      for (std::uint64_t i = colors; i < samples; ++i) {
        // Samples are big-endian. A carry out of 16 bits is dropped by the casts below: 0xFFFF + 2
        // is stored as 0x0001.
        unsigned sum = (r[2 * i] << 8 | r[2 * i + 1]) + (r[2 * (i - colors)] << 8 | r[2 * (i - colors) + 1]);
        r[2 * i] = static_cast<unsigned char>(sum >> 8);
        r[2 * i + 1] = static_cast<unsigned char>(sum);
      }
    } else {
      unsigned mask = (1u << bits) - 1;
      // Samples are packed from the high bit down: with 2 bits each, sample 3 starts at bit 6 and
      // needs a shift of 0, sample 0 a shift of 6.
      auto sample = [&](std::uint64_t i) {
        std::uint64_t bit = i * bits;
        return (r[bit / 8] >> (8 - bits - bit % 8)) & mask;
      };
      for (std::uint64_t i = colors; i < samples; ++i) {
        unsigned value = (sample(i) + sample(i - colors)) & mask;
        std::uint64_t bit = i * bits;
        unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        unsigned char& byte = r[bit / 8];
        // Clears only this sample's bits before setting them, so its neighbours in the byte and
        // the padding at the row's end stay as they are.
        byte = static_cast<unsigned char>((byte & ~(mask << shift)) | (value << shift));
      }
    }
  }
}

// Picks the neighbour closest to left + up - upleft. Ties go to left, then up, and the order must
// stay so to match the encoder: for 11, 8 and 10 the estimate is 9, up and upleft are both 1 away,
// and up wins.
unsigned char paeth(int left, int up, int upleft) {
  int p = left + up - upleft;
  int pa = std::abs(p - left);
  int pb = std::abs(p - up);
  int pc = std::abs(p - upleft);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(left);
  if (pb <= pc) return static_cast<unsigned char>(up);
  return static_cast<unsigned char>(upleft);
}

std::expected<void, StreamDecodeError> undo_png(std::string& data, const Layout& layout, const DecodeParams& params,
                                                std::string_view filter) {
  std::uint64_t rows = data.size() / layout.stride;
  // The distance in bytes to the matching byte of the pixel before, rounded up: 6 for 3 colors of
  // 16 bits, 1 for a single 1 bit color.
  std::uint64_t bpp = std::max<std::uint64_t>(
      1, (static_cast<std::uint64_t>(params.colors) * static_cast<std::uint64_t>(params.bits_per_component) + 7) / 8);
  std::string out(rows * layout.row_size, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  for (std::uint64_t row = 0; row < rows; ++row) {
    const unsigned char* src = in + row * layout.stride;
    unsigned char type = src[0];
    ++src;
    unsigned char* dst = o + row * layout.row_size;
    const unsigned char* prior = row == 0 ? nullptr : dst - layout.row_size;
    // The row's own byte picks the filter, whichever of 10 to 15 the parameters state. Failing
    // here leaves `data` unreplaced, as `out` is moved into it only after the last row.
    if (type > 4) {
      return std::unexpected(
          malformed(fmt::format("{}: PNG predictor row {} has filter type {}", filter, row, unsigned{type})));
    }
    for (std::uint64_t k = 0; k < layout.row_size; ++k) {
      // Neighbours come from decoded output, not from `src`, and count as 0 to the left of the row
      // or above the first one.
      int left = k >= bpp ? dst[k - bpp] : 0;
      int up = prior ? prior[k] : 0;
      int upleft = prior && k >= bpp ? prior[k - bpp] : 0;
      int prediction = 0;
      switch (type) {
        case 1: prediction = left; break;
        case 2: prediction = up; break;
        // Averaged as int, so the sum keeps its ninth bit: 255 and 255 give 255.
        case 3: prediction = (left + up) / 2; break;
        case 4: prediction = paeth(left, up, upleft); break;
        default: break;
      }
      dst[k] = static_cast<unsigned char>(src[k] + prediction);
    }
  }
  data = std::move(out);
  return {};
}

}  // namespace

std::expected<void, StreamDecodeError> apply_predictor(std::string& data, const DecodeParams& params,
                                                       std::string_view filter, const DecodeLimits& limits,
                                                       bool truncated) {
  if (params.predictor == 1) return {};
  auto layout = check_layout(params, filter, limits);
  if (!layout) return std::unexpected(layout.error());
  // With a stride of 9, 25 bytes hold 18 bytes of whole rows. Truncated data loses the other 7;
  // otherwise they are an error.
  std::uint64_t whole = data.size() - data.size() % layout->stride;
  if (truncated) {
    data.resize(whole);
  } else if (whole != data.size()) {
    return std::unexpected(malformed(fmt::format("{}: {} bytes are not a whole number of {} byte predictor rows",
                                                 filter, data.size(), layout->stride)));
  }
  if (params.predictor == 2) {
    undo_tiff(data, *layout, params);
    return {};
  }
  return undo_png(data, *layout, params, filter);
}

PredictorCheck::PredictorCheck(const DecodeParams& params, std::string_view filter, const DecodeLimits& limits)
    : params_(params), filter_(filter) {
  if (params.predictor == 1) return;
  auto layout = check_layout(params, filter, limits);
  if (!layout) {
    // Held back until finish() reports it.
    layout_error_ = std::move(layout.error());
    return;
  }
  stride_ = layout->stride;
}

void PredictorCheck::feed(std::string_view bytes) {
  const std::uint64_t start = seen_;
  // Counted before the early return below, since finish() checks the total even when a bad row was
  // already found.
  seen_ += bytes.size();
  // Only PNG rows lead with a byte that can be wrong: their filter type.
  if (stride_ == 0 || params_.predictor < 10 || bad_row_) return;
  // Rounds `start` up to the next row start, as a piece may begin mid-row: with a stride of 9 and
  // 10 bytes seen, the next type byte is at 18, index 8 of this piece. A piece without a row start
  // skips the loop.
  for (std::uint64_t at = (start + stride_ - 1) / stride_ * stride_; at < seen_; at += stride_) {
    const auto type = static_cast<unsigned char>(bytes[at - start]);
    if (type > 4) {
      bad_row_ = {{at / stride_, unsigned{type}}};
      return;
    }
  }
}

// Checks in the order apply_predictor does for data not truncated, so both report the same error
// first. The layout error must come before the division, as no stride was set then.
std::expected<void, StreamDecodeError> PredictorCheck::finish() const {
  if (params_.predictor == 1) return {};
  if (layout_error_) return std::unexpected(*layout_error_);
  if (seen_ % stride_ != 0) {
    return std::unexpected(malformed(
        fmt::format("{}: {} bytes are not a whole number of {} byte predictor rows", filter_, seen_, stride_)));
  }
  if (bad_row_) {
    return std::unexpected(
        malformed(fmt::format("{}: PNG predictor row {} has filter type {}", filter_, bad_row_->first, bad_row_->second)));
  }
  return {};
}

}  // namespace folv::pdf::filters
