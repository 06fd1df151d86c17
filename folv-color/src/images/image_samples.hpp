// The sample conversion shared by image XObjects and inline images: encoded samples in, the
// output family's 8-bit samples out, Flate-compressed: the plate holds the exact conversion.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "content/content_value.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/object.hpp"

namespace folv::color {

// An image dictionary by full key names, in the order read; the first pair of a key counts.
using ImageEntries = std::vector<std::pair<std::string, ContentValue>>;

// The value of the first entry under `key`, or none.
const ContentValue* find_image_entry(const ImageEntries& entries, std::string_view key);

// The most pixels an image may have: 20480 × 20480.
inline constexpr std::uint64_t kImagePixelLimit = 419'430'400;

struct ConvertedSamples {
  // A zlib stream of the rows of width × output components bytes, height of them, each
  // filtered as a PNG encoder filters it, held here or, past kSpoolFrom bytes when there is a
  // spool, written there as it is made.
  std::string data;
  std::optional<pdf::SpooledBytes> spooled;
  // The /DecodeParms that undo the filtering: /Predictor 15 with the rows' /Colors and /Columns.
  pdf::Dictionary decode_parms;
  // With a colour-key /Mask, the zlib stream of the stencil mask that replaces it: a bit a
  // pixel, rows padded to bytes, 1 where every stored component lies in its key range (a pixel
  // not painted).
  std::optional<std::string> stencil;
};

// Kept (none), the converted samples, or the error. The decoded samples count against
// `budget` while they are converted.
std::expected<std::optional<ConvertedSamples>, ConvertError> convert_image_samples(
    const ImageEntries& entries, std::string_view data, const PdfColorSpace& space, ColorMapper& mapper,
    const std::shared_ptr<pdf::Spool>& spool = nullptr, const std::shared_ptr<pdf::DecodeBudget>& budget = nullptr);

// The first entry under `key` as an integer above 0.
std::expected<std::int64_t, ConvertError> positive_int_entry(const ImageEntries& entries, std::string_view key);

// The /Decode values of an image of `components` components, or none when absent or the
// identity.
std::expected<std::optional<std::vector<double>>, ConvertError> read_decode_array(const ImageEntries& entries,
                                                                                  std::size_t components,
                                                                                  const PdfColorSpace& space);

// The names of the /Filter entry, short names expanded.
std::expected<std::vector<std::string>, ConvertError> image_filter_names(const ImageEntries& entries);

// One 256-entry table a (min, max) pair of /Decode.
std::vector<std::array<std::uint8_t, 256>> build_decode_tables(const std::vector<double>& decode);

// Rows of `row_length` bytes, `samples` samples of `bits` bits each read from a row's start, as
// one 8-bit sample each.
std::string unpack_image_rows(std::string_view rows, std::size_t row_length, std::size_t samples, int bits);

}  // namespace folv::color
