/*
 * Undoes the filters of PDF image data and hands out the decoded rows in order. decode_image_data
 * runs the filters through pdf::decode_filter, except a final DCTDecode, whose JPEG bytes are
 * checked against the image's geometry and opened with JpegRows. The resulting DecodedImage owns a
 * State with the bytes, the budget charge and the read position. Calls to next_rows move that
 * position forward, so rows are read once, from top to bottom, and a returned view should be used
 * up before the next call.
 */
#include "image_decode.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "jpeg_pixels.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_image_data(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}
std::unexpected<ConvertError> unsupported_image_data(std::string text) {
  return std::unexpected(ConvertError::unsupported(std::move(text)));
}

// Gives 2 * allowance + 4096, capped at the largest 64-bit value: 1000 becomes 6096. The first
// test keeps the doubling from wrapping, the second the addition.
std::uint64_t doubled_allowance(std::uint64_t allowance) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (allowance >= (std::uint64_t{1} << 63)) return kMax;
  const std::uint64_t doubled = 2 * allowance;
  return doubled > kMax - 4096 ? kMax : doubled + 4096;
}

struct FrameHeader {
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t components = 0;
};

// The SOFn segment, found by skipping whole segments from the SOI marker.
std::expected<FrameHeader, ConvertError> read_frame_header(std::string_view jpeg) {
  // char may be signed, in which case a raw 0xFF would compare as -1; the cast makes the marker
  // tests work.
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(jpeg[at]); };
  if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) {
    return malformed_image_data("DCTDecode: data does not start with a JPEG SOI marker");
  }
  std::size_t at = 2;
  for (;;) {
    // The marker and the length after it take four bytes, so the reads up to at + 3 below stay
    // inside the data.
    if (at + 4 > jpeg.size()) return malformed_image_data("DCTDecode: no SOF marker before the scan");
    if (byte(at) != 0xFF) return malformed_image_data("DCTDecode: broken JPEG marker structure");
    const std::uint8_t code = byte(at + 1);
    // These markers stand alone, with no length after them, so only their own two bytes are
    // skipped.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      at += 2;
    } else if (code == 0xFF) {
      // Extra FF bytes may fill the space before a marker; one step makes the second FF the
      // possible start of the marker.
      at += 1;
    } else if (code == 0xDA) {
      return malformed_image_data("DCTDecode: no SOF marker before the scan");
    } else if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      // C4, C8 and CC lie in the same code range but start no frame, so their segments are skipped
      // like others.
      break;
    } else {
      // The length counts its own two bytes but not the marker's: a length of 16 moves 18 bytes
      // on. Even a length of 0 moves two, so the loop cannot stall.
      at += 2 + ((std::size_t{byte(at + 2)} << 8) | byte(at + 3));
    }
  }
  if (jpeg.size() < at + 10) return malformed_image_data("DCTDecode: SOF segment is cut short");
  // Marker, length and one precision byte come first, which puts the height at at + 5, the width
  // at at + 7 and the component count at at + 9.
  return FrameHeader{(std::size_t{byte(at + 7)} << 8) | byte(at + 8), (std::size_t{byte(at + 5)} << 8) | byte(at + 6),
                     byte(at + 9)};
}

// The checks of the frame header against the image before any decoding.
std::expected<void, ConvertError> check_jpeg(std::string_view jpeg, const pdf::DecodeParams& params,
                                             const ImageGeometry& geometry) {
  // An absent /ColorTransform passes, as an empty optional is not equal to 0; only an explicit 0
  // is refused.
  if (params.color_transform == 0) return unsupported_image_data("DCTDecode with /ColorTransform 0");
  auto header = read_frame_header(jpeg);
  if (!header) return std::unexpected(header.error());
  if (header->components == 4) return unsupported_image_data("CMYK / YCCK JPEG (4 components)");
  if (header->components != 1 && header->components != 3) {
    return unsupported_image_data(fmt::format("JPEG with {} components", header->components));
  }
  if (header->components != geometry.components) {
    return malformed_image_data(
        fmt::format("JPEG has {} components, the colour space has {}", header->components, geometry.components));
  }
  if (header->width != geometry.width || header->height != geometry.height) {
    return malformed_image_data(fmt::format("JPEG is {}x{}, the image dictionary says {}x{}", header->width,
                                            header->height, geometry.width, geometry.height));
  }
  return {};
}

}  // namespace

// Members are destroyed in reverse order, so `jpeg` goes before the `data` it reads, and `charge`
// goes last. The struct lives on the heap, so it stays at one address when the DecodedImage is
// moved.
struct DecodedImage::State {
  explicit State(std::shared_ptr<pdf::DecodeBudget> budget) : charge(std::move(budget)) {}

  pdf::DecodeCharge charge;  // what `data` holds of the budget
  pdf::FilterOutput data{std::string_view()};
  std::size_t row_length = 0;
  std::size_t height = 0;
  std::size_t next_row = 0;        // of plain data
  std::unique_ptr<JpegRows> jpeg;  // reading `data`
  std::string band;                // the JPEG rows handed out last
};

DecodedImage::DecodedImage(std::unique_ptr<State> state) : state_(std::move(state)) {}
DecodedImage::DecodedImage(DecodedImage&&) noexcept = default;
DecodedImage& DecodedImage::operator=(DecodedImage&&) noexcept = default;
// Defaulted here, below State, because destroying a unique_ptr needs the complete type.
DecodedImage::~DecodedImage() = default;

std::expected<std::string_view, ConvertError> DecodedImage::next_rows(std::size_t count) {
  State& s = *state_;
  if (s.jpeg) {
    if (auto read = s.jpeg->read(count, s.band); !read) {
      return malformed_image_data(fmt::format("DCTDecode: {}", read.error()));
    }
    // This view points into `band`, which the next call reuses.
    return std::string_view(s.band);
  }
  const std::string_view bytes = s.data.bytes();
  // Once the rows are used up this is 0 and the view is empty. Decoded bytes beyond `height` rows
  // are not handed out.
  const std::size_t rows = std::min(count, s.height - s.next_row);
  const std::string_view out = bytes.substr(s.next_row * s.row_length, rows * s.row_length);
  s.next_row += rows;
  return out;
}

std::expected<DecodedImage, ConvertError> decode_image_data(std::string_view data,
                                                            const std::vector<pdf::FilterStep>& filters,
                                                            const ImageGeometry& geometry, std::uint64_t allowance,
                                                            std::shared_ptr<pdf::DecodeBudget> budget) {
  for (std::size_t i = 0; i + 1 < filters.size(); ++i) {
    if (filters[i].name == "DCTDecode") return unsupported_image_data("DCTDecode followed by another filter");
  }
  const bool jpeg = !filters.empty() && filters.back().name == "DCTDecode";
  // A DCTDecode on its own leaves no steps here, and decode_filter then gets an empty list.
  const std::vector<pdf::FilterStep> steps(filters.begin(), jpeg ? filters.end() - 1 : filters.end());
  const std::uint64_t wide = doubled_allowance(allowance);
  // For a JPEG the last step still yields compressed bytes, whose length the geometry cannot tell,
  // so it gets the wide limit and is not truncated. Plain samples have a known size and get
  // `allowance`.
  const pdf::DecodeLimits limits{.check_row_bytes = true,
                                 .row_bytes = geometry.row_length,
                                 .last_limit = jpeg ? wide : allowance,
                                 .intermediate_limit = wide,
                                 .truncate_last = !jpeg};
  auto state = std::make_unique<DecodedImage::State>(std::move(budget));
  auto decoded = pdf::decode_filter(data, steps, limits, state->charge);
  if (!decoded) {
    const auto& error = decoded.error();
    return std::unexpected(error.kind() == pdf::StreamDecodeError::Kind::Unsupported
                               ? ConvertError::unsupported(error.text())
                               : ConvertError::malformed(error.text()));
  }
  // The bytes must be in their final place before JpegRows::open takes a view of them.
  state->data = std::move(*decoded);
  state->row_length = geometry.row_length;
  state->height = geometry.height;
  if (!jpeg) {
    const std::size_t need = geometry.row_length * geometry.height;
    // next_rows relies on this check: without it, its substr could start past the end of the data.
    if (state->data.bytes().size() < need) {
      return malformed_image_data(fmt::format(
          "image data has {} bytes, {}x{} pixels x {} components at {} bits need {}", state->data.bytes().size(),
          geometry.width, geometry.height, geometry.components, geometry.bits_per_component, need));
    }
    return DecodedImage(std::move(state));
  }
  if (auto checked = check_jpeg(state->data.bytes(), filters.back().params, geometry); !checked) {
    return std::unexpected(checked.error());
  }
  auto rows = JpegRows::open(state->data.bytes());
  if (!rows) return malformed_image_data(fmt::format("DCTDecode: {}", rows.error()));
  state->jpeg = std::move(*rows);
  return DecodedImage(std::move(state));
}

}  // namespace folv::color
