/*
 * Decodes an image's data and hands it out in bands of rows. decode_image_data runs the general
 * filters, then either checks that the plain result is long enough or opens it as a JPEG, compares
 * the header with the image and starts the decoder. The result lives in a State, from which
 * next_rows either slices the decoded bytes or asks the decoder for more rows.
 */
#include "images/sample_rows.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "images/jpeg_pixels.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_image_data(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}
std::unexpected<ConvertError> unsupported_image_data(std::string text) {
  return std::unexpected(ConvertError::unsupported(std::move(text)));
}

// Twice the allowance plus 4096 bytes, saturating at the largest value instead of wrapping: 1000
// gives 6096, and 2^63 or more gives the maximum.
std::uint64_t doubled_allowance(std::uint64_t allowance) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (allowance >= (std::uint64_t{1} << 63)) return kMax;
  const std::uint64_t doubled = 2 * allowance;
  return doubled > kMax - 4096 ? kMax : doubled + 4096;
}

// The checks of the frame header against the image before any decoding.
std::expected<void, ConvertError> check_jpeg(const JpegRows::Frame& header, const pdf::DecodeParams& params,
                                             const ImageGeometry& geometry) {
  // Features that are not handled are reported as unsupported, while a header that disagrees with
  // the image dictionary is malformed. Four components are tested separately to give a clearer
  // message.
  if (params.color_transform == 0) return unsupported_image_data("DCTDecode with /ColorTransform 0");
  if (header.components == 4) return unsupported_image_data("CMYK / YCCK JPEG (4 components)");
  if (header.components != 1 && header.components != 3) {
    return unsupported_image_data(fmt::format("JPEG with {} components", header.components));
  }
  if (header.components != geometry.components) {
    return malformed_image_data(
        fmt::format("JPEG has {} components, the colour space has {}", header.components, geometry.components));
  }
  if (header.width != geometry.width || header.height != geometry.height) {
    return malformed_image_data(fmt::format("JPEG is {}x{}, the image dictionary says {}x{}", header.width,
                                            header.height, geometry.width, geometry.height));
  }
  return {};
}

}  // namespace

// Member order matters: destruction runs in reverse, so the JPEG decoder goes before the data it
// reads, and the budget charge is released last.
struct SampleRows::State {
  explicit State(std::shared_ptr<pdf::DecodeBudget> budget) : charge(std::move(budget)) {}

  pdf::DecodeCharge charge;  // what `data` holds of the budget
  pdf::FilterOutput data{std::string_view()};
  std::size_t row_length = 0;
  std::size_t height = 0;
  std::size_t next_row = 0;        // of plain data
  std::unique_ptr<JpegRows> jpeg;  // reading `data`
  std::string band;                // the JPEG rows handed out last
};

SampleRows::SampleRows(std::unique_ptr<State> state) : state_(std::move(state)) {}
SampleRows::SampleRows(SampleRows&&) noexcept = default;
SampleRows& SampleRows::operator=(SampleRows&&) noexcept = default;
// The special members are defined here because State is incomplete in the header, and
// std::unique_ptr needs the full type to delete it.
SampleRows::~SampleRows() = default;

std::expected<std::string_view, ConvertError> SampleRows::next_rows(std::size_t count) {
  State& s = *state_;
  if (s.jpeg) {
    if (auto read = s.jpeg->read(count, s.band); !read) {
      return malformed_image_data(fmt::format("DCTDecode: {}", read.error()));
    }
    return std::string_view(s.band);
  }
  const std::string_view bytes = s.data.bytes();
  // With 10 rows and a count of 4, the calls give 4, 4 and 2 rows, then an empty view.
  // decode_image_data has checked that the data covers the full height, so the slice stays in
  // range, and surplus bytes are not handed out.
  const std::size_t rows = std::min(count, s.height - s.next_row);
  const std::string_view out = bytes.substr(s.next_row * s.row_length, rows * s.row_length);
  s.next_row += rows;
  return out;
}

std::expected<SampleRows, ConvertError> decode_image_data(std::string_view data,
                                                          const std::vector<pdf::FilterStep>& filters,
                                                          const ImageGeometry& geometry, std::uint64_t allowance,
                                                          std::shared_ptr<pdf::DecodeBudget> budget) {
  // Only a last DCTDecode can be read row by row, since a later filter would need the JPEG's
  // decoded output as its input.
  for (std::size_t i = 0; i + 1 < filters.size(); ++i) {
    if (filters[i].name == "DCTDecode") return unsupported_image_data("DCTDecode followed by another filter");
  }
  const bool jpeg = !filters.empty() && filters.back().name == "DCTDecode";
  const std::vector<pdf::FilterStep> steps(filters.begin(), jpeg ? filters.end() - 1 : filters.end());
  const std::uint64_t wide = doubled_allowance(allowance);
  // For a JPEG the last general filter yields compressed data, not samples. It gets the wider
  // limit and is not truncated, because a cut would damage the JPEG; plain samples may be cut at
  // the allowance.
  const pdf::DecodeLimits limits{.check_row_bytes = true,
                                 .row_bytes = geometry.row_length,
                                 .last_limit = jpeg ? wide : allowance,
                                 .intermediate_limit = wide,
                                 .truncate_last = !jpeg};
  // The State exists before decoding so that its charge can record what the decoded data takes
  // from the budget.
  auto state = std::make_unique<SampleRows::State>(std::move(budget));
  auto decoded = pdf::decode_filter(data, steps, limits, state->charge);
  if (!decoded) {
    const auto& error = decoded.error();
    return std::unexpected(error.kind() == pdf::StreamDecodeError::Kind::Unsupported
                               ? ConvertError::unsupported(error.text())
                               : ConvertError::malformed(error.text()));
  }
  // The bytes must be in their final place before JpegRows::open, which keeps reading from them.
  // State stays at one heap address, so moving a SampleRows does not disturb the decoder.
  state->data = std::move(*decoded);
  state->row_length = geometry.row_length;
  state->height = geometry.height;
  if (!jpeg) {
    const std::size_t need = geometry.row_length * geometry.height;
    if (state->data.bytes().size() < need) {
      return malformed_image_data(fmt::format(
          "image data has {} bytes, {}x{} pixels x {} components at {} bits need {}", state->data.bytes().size(),
          geometry.width, geometry.height, geometry.components, geometry.bits_per_component, need));
    }
    return SampleRows(std::move(state));
  }
  // The frame is checked as the decoder reads it, before it decodes anything.
  auto rows = JpegRows::open(state->data.bytes());
  if (!rows) return malformed_image_data(fmt::format("DCTDecode: {}", rows.error()));
  if (auto checked = check_jpeg((*rows)->frame(), filters.back().params, geometry); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto started = (*rows)->start(); !started) return malformed_image_data(fmt::format("DCTDecode: {}", started.error()));
  state->jpeg = std::move(*rows);
  return SampleRows(std::move(state));
}

}  // namespace folv::color
