/*
 * Converts an image's encoded samples to the mapper's output family and deflates them again.
 * convert_image_samples first tries the mapper on one colour, then has read_sample_layout check
 * the entries, opens the data with decode_image_data and lets convert_bands map and write the rows
 * band by band. SampleOutput holds the compressed bytes or passes them to a spool as they grow. A
 * colour-key mask becomes a separate stencil made from the stored values. nullopt means that the
 * mapper keeps the image as it is.
 */
#include "images/image_samples.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "converter/convert_error_texts.hpp"
#include "folv/color/export_converter.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/parallel_zlib.hpp"
#include "folv/pdf/spool.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "images/sample_rows.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;

std::unexpected<ConvertError> malformed_samples(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}
std::unexpected<ConvertError> unsupported_samples(std::string text) {
  return std::unexpected(ConvertError::unsupported(std::move(text)));
}

// Converted samples are large: their rows are filtered as a PNG encoder filters them, which
// leaves mostly small differences, and deflated at level 1, where they take about the time they
// took unfiltered; a higher level costs more time than it saves in size.
constexpr int kConvertedImageLevel = 1;

// Half the processors, one to four, compress a large image's samples while the next bands
// are decoded and converted.
unsigned compression_threads() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u); }

// Treats an absent entry and an explicit null alike, so /Filter null means no filters.
bool is_null(const ContentValue* value) {
  return value == nullptr || std::holds_alternative<ContentValue::Null>(value->value);
}

// Pattern gives 0, which convert_image_samples turns into an error before the count is used as a
// divisor or size.
std::size_t image_components(const PdfColorSpace& space) {
  return space.kind() == Kind::Pattern ? 0 : component_count(space);
}

// Knows the short and the full device names. For another name, such as one that refers to a
// resource, nothing is implied and the caller skips its comparison.
std::optional<std::size_t> device_name_components(std::string_view name) {
  static constexpr std::pair<std::string_view, std::size_t> kNames[] = {
      {"G", 1}, {"RGB", 3}, {"CMYK", 4}, {"DeviceGray", 1}, {"DeviceRGB", 3}, {"DeviceCMYK", 4}};
  for (const auto& [known, count] : kNames) {
    if (name == known) return count;
  }
  return std::nullopt;
}

// The first pair with the key decides. A null there counts as absent, while a value of another
// type, even a real such as 8.0, is an error and not a silent default.
std::expected<std::optional<std::int64_t>, ConvertError> optional_int_param(
    const std::vector<std::pair<std::string, ContentValue>>& pairs, std::string_view key) {
  for (const auto& [name, value] : pairs) {
    if (name != key) continue;
    if (std::holds_alternative<ContentValue::Null>(value.value)) return std::nullopt;
    if (const auto* number = std::get_if<std::int64_t>(&value.value)) return *number;
    return malformed_samples(fmt::format("/DecodeParms /{} is not an integer: {}", key, content_value_debug(value)));
  }
  return std::nullopt;
}

std::expected<pdf::DecodeParams, ConvertError> parse_filter_params(const ContentValue& value) {
  pdf::DecodeParams params;
  if (std::holds_alternative<ContentValue::Null>(value.value)) return params;
  const auto* dict = std::get_if<ContentValue::Dict>(&value.value);
  if (dict == nullptr) {
    return malformed_samples(fmt::format("/DecodeParms entry is not a dictionary: {}", content_value_debug(value)));
  }
  // `fields` and `kKeys` run in parallel, so their order must match. A key that is absent leaves
  // the default of DecodeParams in place.
  std::int64_t* const fields[] = {&params.predictor, &params.colors, &params.columns, &params.bits_per_component};
  constexpr std::string_view kKeys[] = {"Predictor", "Colors", "Columns", "BitsPerComponent"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto read = optional_int_param(dict->entries, kKeys[i]);
    if (!read) return std::unexpected(read.error());
    if (*read) *fields[i] = **read;
  }
  auto early = optional_int_param(dict->entries, "EarlyChange");
  if (!early) return std::unexpected(early.error());
  if (*early) params.early_change = **early != 0;
  auto transform = optional_int_param(dict->entries, "ColorTransform");
  if (!transform) return std::unexpected(transform.error());
  // Stays an optional because absent and 0 differ later: check_jpeg refuses only an explicit 0.
  params.color_transform = *transform;
  return params;
}

std::expected<std::string, ConvertError> next_filter_name(const ContentValue& value) {
  if (const auto* name = std::get_if<ContentValue::Name>(&value.value))
    return std::string(pdf::full_filter_name(name->text));
  return malformed_samples(fmt::format("/Filter entry is not a name: {}", content_value_debug(value)));
}

// Pairs the filters with their parameters by position, in the order in which decoding applies
// them. Filters without parameters keep the defaults.
std::expected<std::vector<pdf::FilterStep>, ConvertError> filter_list(const ImageEntries& entries) {
  auto names = image_filter_names(entries);
  if (!names) return std::unexpected(names.error());
  std::vector<pdf::FilterStep> steps;
  for (std::string& name : *names) steps.push_back({{}, std::move(name)});
  const ContentValue* parms = find_image_entry(entries, "DecodeParms");
  if (is_null(parms)) return steps;
  if (const auto* array = std::get_if<ContentValue::Array>(&parms->value)) {
    // Entries beyond the filters are no filter's, as the stream decoder reads them.
    for (std::size_t i = 0; i < std::min(array->items.size(), steps.size()); ++i) {
      auto params = parse_filter_params(array->items[i]);
      if (!params) return std::unexpected(params.error());
      steps[i].params = *params;
    }
  } else if (std::holds_alternative<ContentValue::Dict>(parms->value)) {
    // A lone dictionary does not say which filter it belongs to, so it is accepted for exactly
    // one. This also guards steps[0] when there are no filters.
    if (steps.size() != 1) {
      return malformed_samples(fmt::format("/DecodeParms is a dictionary but there are {} filters", steps.size()));
    }
    auto params = parse_filter_params(*parms);
    if (!params) return std::unexpected(params.error());
    steps[0].params = *params;
  } else {
    return malformed_samples(
        fmt::format("/DecodeParms is neither a dictionary nor an array: {}", content_value_debug(*parms)));
  }
  return steps;
}

// Expects full names, as image_filter_names produces them; a short form would end up in the last,
// unsupported case.
std::expected<void, ConvertError> check_filter(std::string_view name) {
  static constexpr std::string_view kDecoded[] = {"LZWDecode",     "DCTDecode",      "FlateDecode",
                                                  "ASCII85Decode", "ASCIIHexDecode", "RunLengthDecode"};
  if (std::ranges::find(kDecoded, name) != std::end(kDecoded)) return {};
  if (name == "JPXDecode") return unsupported_samples("JPXDecode");
  if (name == "JBIG2Decode" || name == "CCITTFaxDecode") {
    return unsupported_samples(fmt::format("{} (1-bit image that is not an image mask)", name));
  }
  return unsupported_samples(fmt::format("filter {}", name));
}

std::expected<int, ConvertError> bits_per_component(const ImageEntries& entries, bool jpeg) {
  const ContentValue* bits = find_image_entry(entries, "BitsPerComponent");
  if (jpeg) {
    // A JPEG carries its own depth, so the entry may be missing here, but if present it must be
    // the integer 8.
    if (bits == nullptr || *bits == ContentValue{std::int64_t{8}}) return 8;
    return malformed_samples(
        fmt::format("a DCTDecode image declares /BitsPerComponent {}", content_value_debug(*bits)));
  }
  // Without a JPEG the depth cannot be guessed from the data, so a missing entry is an error.
  if (bits == nullptr) return std::unexpected(missing_bits_per_component_error());
  if (const auto* number = std::get_if<std::int64_t>(&bits->value)) {
    if (*number == 1 || *number == 2 || *number == 4 || *number == 8 || *number == 16) return static_cast<int>(*number);
  }
  return malformed_samples(fmt::format("/BitsPerComponent {} is not 1, 2, 4, 8 or 16", content_value_debug(*bits)));
}

// Sample `index` of a row as stored: `bits` bits, most significant first, or two bytes
// big-endian at 16 bits.
std::uint32_t stored_sample(std::string_view row, std::size_t index, int bits) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(row[at]); };
  if (bits == 16) return (std::uint32_t{byte(2 * index)} << 8) | byte(2 * index + 1);
  if (bits == 8) return byte(index);
  const std::size_t bit = index * static_cast<std::size_t>(bits);
  // Samples of 1, 2 or 4 bits do not straddle bytes, so one byte is enough. At 2 bits, sample 5
  // starts at bit 10: byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
  return (byte(bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// A colour-key /Mask: for each component, the range of stored values that hides a pixel.
struct KeyRange {
  // Both ends belong to the range, so equal values hide exactly one stored value.
  std::int64_t min;
  std::int64_t max;
};

// An empty result means that there is no colour key, which is also the answer for a /Mask that is
// not an array, such as a reference to a mask image.
std::expected<std::vector<KeyRange>, ConvertError> read_color_key(const ImageEntries& entries, std::size_t components) {
  std::vector<KeyRange> key;
  const ContentValue* mask = find_image_entry(entries, "Mask");
  const auto* array = mask ? std::get_if<ContentValue::Array>(&mask->value) : nullptr;
  if (array == nullptr) return key;
  // Two numbers per component: a three-component image needs six. append_stencil_rows takes its
  // component count from the size of this key, so a wrong count would make it read the wrong
  // samples.
  if (array->items.size() != 2 * components) {
    return malformed_samples(
        fmt::format("colour-key /Mask has {} entries, the image has {} components", array->items.size(), components));
  }
  for (std::size_t i = 0; i < array->items.size(); i += 2) {
    const auto* low = std::get_if<std::int64_t>(&array->items[i].value);
    const auto* high = std::get_if<std::int64_t>(&array->items[i + 1].value);
    if (low == nullptr || high == nullptr) {
      return malformed_samples(fmt::format("colour-key /Mask entry is not an integer: {}",
                                           content_value_debug(array->items[low == nullptr ? i : i + 1])));
    }
    key.push_back({*low, *high});
  }
  return key;
}

// The stencil rows of stored rows under a colour key: 1 where every component of the pixel
// lies in its range.
void append_stencil_rows(std::string_view rows, std::size_t row_length, std::size_t width, int bits,
                         std::span<const KeyRange> key, std::string& out) {
  const std::size_t components = key.size();
  // Only whole rows are read. Each starts at a multiple of row_length, which steps over the
  // padding bits at the end of a row.
  for (std::size_t start = 0; start + row_length <= rows.size(); start += row_length) {
    const std::string_view row = rows.substr(start, row_length);
    std::uint8_t byte = 0;
    for (std::size_t x = 0; x < width; ++x) {
      bool hidden = true;
      // Stops at the first component outside its range, as one is enough to show the pixel.
      for (std::size_t c = 0; c < components && hidden; ++c) {
        // The range is compared with the value as stored, before /Decode and at the full 16 bits,
        // so the stencil cannot be made from the unpacked or mapped samples.
        const std::int64_t v = stored_sample(row, x * components + c, bits);
        hidden = key[c].min <= v && v <= key[c].max;
      }
      // Pixels fill a byte from the top bit down: pixel 10 sets 0x80 >> 2 = 0x20 in the row's
      // second byte.
      byte = static_cast<std::uint8_t>(byte | (hidden ? 0x80u >> (x % 8) : 0u));
      // The last pixel also closes its byte, so rows start on byte boundaries: a width of 10 takes
      // two bytes, the last six bits being 0.
      if (x % 8 == 7 || x + 1 == width) {
        out.push_back(static_cast<char>(byte));
        byte = 0;
      }
    }
  }
}

std::unexpected<ConvertError> compression_error(const std::string& text) {
  return malformed_samples(fmt::format("compressing converted samples: {}", text));
}

// The compressed samples of one image: held, or moved into the spool as they are made once
// they pass kSpoolFrom bytes.
class SampleOutput {
 public:
  explicit SampleOutput(const std::shared_ptr<pdf::Spool>& spool) : spool_(spool) {}

  // Called after each band. Nothing moves without a spool or while less than kSpoolFrom is
  // pending; once a first piece has been spooled, whatever is pending follows on each call, which
  // bounds the memory held.
  std::expected<void, ConvertError> spool_from(pdf::ParallelZlibWriter& writer) {
    if (!spool_ || (!spooled_ && writer.pending() < kSpoolFrom)) return {};
    return append(writer.take());
  }

  std::expected<ConvertedSamples, ConvertError> finish(pdf::ParallelZlibWriter writer) {
    auto compressed = std::move(writer).finish();
    if (!compressed) return compression_error(compressed.error());
    ConvertedSamples out;
    // Once a piece is in the spool the rest must follow, however small, or the image would be
    // split between spool and memory.
    if (spool_ && (spooled_ || compressed->size() >= kSpoolFrom)) {
      if (auto appended = append(*compressed); !appended) return std::unexpected(appended.error());
      out.spooled = std::move(spooled_);
      return out;
    }
    // Converted images are held until their pages are written: without the slack of their growth.
    out.data = std::move(*compressed);
    out.data.shrink_to_fit();
    return out;
  }

 private:
  // One converter writes a spool, so the pieces of an image lie one after another.
  std::expected<void, ConvertError> append(const std::string& bytes) {
    auto offset = spool_->append(bytes);
    if (!offset) return compression_error(fmt::format("{} ({})", offset.error().text(), offset.error().cause()));
    // The offset of the first piece is kept and later pieces only add to the size. One offset and
    // one size describe the image only while nothing else is appended in between.
    if (!spooled_) spooled_ = pdf::SpooledBytes{spool_, *offset, 0};
    spooled_->size += bytes.size();
    return {};
  }

  std::shared_ptr<pdf::Spool> spool_;
  // Empty until the first append, which is how spool_from and finish know whether the image has
  // started to spool.
  std::optional<pdf::SpooledBytes> spooled_;
};

// Caps at the largest value instead of wrapping, so a huge image cannot end up with a tiny
// decoding allowance.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// What an image's entries say of its samples, checked.
struct SampleLayout {
  std::vector<pdf::FilterStep> steps;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::size_t components = 0;
  int bits = 8;
  // Samples of a row over its components: 100 pixels of RGB make 300, whatever the depth.
  std::uint64_t row_samples = 0;
  // Bytes a row, and of all rows.
  std::uint64_t row_length = 0;
  std::uint64_t need = 0;
  // None without /Decode.
  std::vector<std::array<std::uint8_t, 256>> decode_tables;
  // Empty without a colour key; convert_image_samples creates the stencil writer only when it has
  // entries.
  std::vector<KeyRange> key;
};

// Checks the entries before any data is decoded. The sizes are multiplied with overflow checks, so
// later code can use row_length, need and the pixel count without repeating them.
std::expected<SampleLayout, ConvertError> read_sample_layout(const ImageEntries& entries, const PdfColorSpace& space,
                                                             std::size_t components) {
  SampleLayout layout;
  auto steps = filter_list(entries);
  if (!steps) return std::unexpected(steps.error());
  // Filters come first, so an image with a filter that cannot be decoded is reported as
  // unsupported even if other entries are malformed too.
  for (const auto& step : *steps) {
    if (auto checked = check_filter(step.name); !checked) return std::unexpected(checked.error());
  }
  layout.steps = std::move(*steps);
  auto width = positive_int_entry(entries, "Width");
  if (!width) return std::unexpected(width.error());
  auto height = positive_int_entry(entries, "Height");
  if (!height) return std::unexpected(height.error());
  const auto w = static_cast<std::uint64_t>(*width);
  const auto h = static_cast<std::uint64_t>(*height);
  std::uint64_t pixels = 0;
  if (__builtin_mul_overflow(w, h, &pixels)) return malformed_samples(fmt::format("{}x{} pixels overflow", w, h));
  // The pixel count needs its own limit, as a few compressed bytes can declare a huge image.
  if (pixels > kImagePixelLimit) {
    return malformed_samples(fmt::format("{}x{} = {} pixels exceeds the limit of {}", w, h, pixels, kImagePixelLimit));
  }
  layout.width = w;
  layout.height = h;
  layout.components = components;
  auto decode = read_decode_array(entries, components, space);
  if (!decode) return std::unexpected(decode.error());
  const bool jpeg = !layout.steps.empty() && layout.steps.back().name == "DCTDecode";
  auto bits = bits_per_component(entries, jpeg);
  if (!bits) return std::unexpected(bits.error());
  layout.bits = *bits;
  auto key = read_color_key(entries, components);
  if (!key) return std::unexpected(key.error());
  layout.key = std::move(*key);

  std::uint64_t row_bits = 0;
  if (__builtin_mul_overflow(w, components, &layout.row_samples) ||
      __builtin_mul_overflow(layout.row_samples, static_cast<std::uint64_t>(*bits), &row_bits)) {
    return malformed_samples("row size overflows");
  }
  // Rows are padded to whole bytes: 5 pixels of RGB at 4 bits make 60 bits and take 8 bytes.
  layout.row_length = row_bits / 8 + (row_bits % 8 != 0);
  if (__builtin_mul_overflow(layout.row_length, h, &layout.need)) return malformed_samples("image size overflows");
  // An absent or identity /Decode leaves the tables empty, which lets convert_bands map 8-bit rows
  // without a copy.
  if (*decode) layout.decode_tables = build_decode_tables(**decode);
  return layout;
}

// Maps the decoded rows band by band into `writer`, and their colour-key stencil into
// `stencil_writer`; false when the mapper keeps the image as it is.
std::expected<bool, ConvertError> convert_bands(const SampleLayout& image, SampleRows& decoded,
                                                const PdfColorSpace& space, ColorMapper& mapper,
                                                std::size_t out_components, pdf::ParallelZlibWriter& writer, SampleOutput& output,
                                                std::optional<pdf::ZlibWriter>& stencil_writer) {
  const std::uint64_t w = image.width;
  const std::uint64_t h = image.height;
  // Bands of a quarter megapixel: a band's samples go to the compressing threads while the
  // next is converted.
  const std::uint64_t band_rows = std::max<std::uint64_t>(1, 250'000 / w);
  const auto& tables = image.decode_tables;
  // Rows of 8-bit samples with no /Decode are mapped where they lie; others are unpacked first.
  const bool as_stored = image.bits == 8 && tables.empty();
  std::string band;
  std::string stencil;
  // At a width of 1000 a band has 250 rows; above 250,000 pixels a row it has one. The last band
  // takes the rows that remain.
  for (std::uint64_t y = 0; y < h; y += band_rows) {
    const std::uint64_t rows = std::min(band_rows, h - y);
    auto next = decoded.next_rows(rows);
    if (!next) return std::unexpected(next.error());
    // A view into the decoder's memory that holds until the next next_rows call. The stencil code
    // below still needs it after the mapping.
    const std::string_view stored = *next;
    if (!as_stored) {
      band = unpack_image_rows(stored, image.row_length, image.row_samples, image.bits);
      if (!tables.empty()) {
        for (std::size_t i = 0; i < band.size(); ++i) {
          // unpack_image_rows has dropped the row padding, so the samples lie pixel after pixel
          // and i % components finds the component, across rows as well.
          band[i] = static_cast<char>(tables[i % image.components][static_cast<std::uint8_t>(band[i])]);
        }
      }
    }
    auto mapped = mapper.map_samples(space, as_stored ? stored : std::string_view(band));
    if (!mapped) return std::unexpected(mapped.error());
    if (!*mapped) {
      // Nothing has been written before the first band is mapped, so the caller can still keep the
      // original. Later, converted rows are in the writer and perhaps in the spool, and a refusal
      // has to be an error.
      if (y == 0) return false;
      return std::unexpected(
          ConvertError::mapper(fmt::format("mapper declined the band at row {} after converting the first rows", y)));
    }
    // The writer was set up for rows of w * out_components bytes; a band of another size would
    // shift the rows after it.
    if ((*mapped)->size() != w * rows * out_components) {
      return std::unexpected(ConvertError::mapper(fmt::format("mapper returned {} samples for {} pixels, expected {}",
                                                              (*mapped)->size(), w * rows, w * rows * out_components)));
    }
    if (auto written = writer.write(**mapped); !written) {
      return compression_error(written.error());
    }
    if (auto moved = output.spool_from(writer); !moved) return std::unexpected(moved.error());
    if (stencil_writer) {
      stencil.clear();
      // Takes `stored`, not `band`, because the key's ranges are in stored values.
      append_stencil_rows(stored, image.row_length, w, image.bits, image.key, stencil);
      if (auto written = stencil_writer->write(stencil); !written) return compression_error(written.error());
    }
  }
  return true;
}

}  // namespace

// Gives nullopt both for no /Decode and for one that changes nothing, so callers need no table in
// either case. The values are returned as written, a low and a high for each component.
std::expected<std::optional<std::vector<double>>, ConvertError> read_decode_array(const ImageEntries& entries,
                                                                                  std::size_t components,
                                                                                  const PdfColorSpace& space) {
  const ContentValue* decode = find_image_entry(entries, "Decode");
  if (decode == nullptr) return std::nullopt;
  const auto* array = std::get_if<ContentValue::Array>(&decode->value);
  if (array == nullptr)
    return malformed_samples(fmt::format("/Decode is not an array: {}", content_value_debug(*decode)));
  std::vector<double> values;
  for (const auto& item : array->items) {
    if (const auto* number = std::get_if<std::int64_t>(&item.value)) {
      values.push_back(static_cast<double>(*number));
    } else if (const auto* real = std::get_if<double>(&item.value)) {
      values.push_back(*real);
    } else {
      return malformed_samples(fmt::format("/Decode entry is not a number: {}", content_value_debug(item)));
    }
  }
  if (values.size() != 2 * components) {
    return malformed_samples(
        fmt::format("/Decode has {} entries, the space has {} components", values.size(), components));
  }
  // Tested before the identity check, so a Lab image with any well-formed /Decode of the right
  // length is refused.
  if (space.kind() == Kind::Lab) return unsupported_samples("/Decode on a Lab image");
  bool identity = true;
  // Identity means 0 1 for each component, as in [0 1 0 1 0 1] for RGB; [1 0] inverts and is kept.
  for (std::size_t i = 0; i < values.size(); i += 2) identity = identity && values[i] == 0 && values[i + 1] == 1;
  if (identity) return std::nullopt;
  return values;
}

// Keeps the order of the array and expands short names through pdf::full_filter_name, so later
// comparisons need only the full form.
std::expected<std::vector<std::string>, ConvertError> image_filter_names(const ImageEntries& entries) {
  std::vector<std::string> names;
  const ContentValue* filter = find_image_entry(entries, "Filter");
  if (is_null(filter)) return names;
  if (const auto* name = std::get_if<ContentValue::Name>(&filter->value)) {
    names.emplace_back(pdf::full_filter_name(name->text));
  } else if (const auto* array = std::get_if<ContentValue::Array>(&filter->value)) {
    for (const auto& item : array->items) {
      auto expanded = next_filter_name(item);
      if (!expanded) return std::unexpected(expanded.error());
      names.push_back(std::move(*expanded));
    }
  } else {
    return malformed_samples(fmt::format("/Filter is neither a name nor an array: {}", content_value_debug(*filter)));
  }
  return names;
}

// Returns a pointer into `entries`, valid only while they live unchanged. Keys must match exactly,
// so a short key such as W is not found as Width, and the first of two equal keys wins.
const ContentValue* find_image_entry(const ImageEntries& entries, std::string_view key) {
  for (const auto& [name, value] : entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

// Zero and negative values are errors, which lets callers cast to unsigned and divide by the
// result.
std::expected<std::int64_t, ConvertError> positive_int_entry(const ImageEntries& entries, std::string_view key) {
  const ContentValue* value = find_image_entry(entries, key);
  if (value == nullptr) return malformed_samples(fmt::format("image has no /{}", key));
  const auto* number = std::get_if<std::int64_t>(&value->value);
  if (number == nullptr)
    return malformed_samples(fmt::format("/{} is not an integer: {}", key, content_value_debug(*value)));
  if (*number <= 0) return malformed_samples(fmt::format("/{} is {}", key, *number));
  return *number;
}

std::vector<std::array<std::uint8_t, 256>> build_decode_tables(const std::vector<double>& decode) {
  std::vector<std::array<std::uint8_t, 256>> tables(decode.size() / 2);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const double low = decode[2 * t];
    const double high = decode[2 * t + 1];
    for (int k = 0; k < 256; ++k) {
      // For [1 0] this inverts: 0 becomes 255 and 100 becomes 155. The index is a sample already
      // widened to 8 bits, so 256 entries serve every depth.
      const double scaled = std::round((k / 255.0 * (high - low) + low) * 255.0);
      // Converting a NaN or an out-of-range double to an integer is undefined, hence the test and
      // the clamp before the cast.
      tables[t][k] = std::isnan(scaled) ? 0 : static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
    }
  }
  return tables;
}

std::string unpack_image_rows(std::string_view rows, std::size_t row_length, std::size_t samples, int bits) {
  // A row length of 0 would divide by zero, so it counts as no rows; an incomplete row at the end
  // is dropped.
  const std::size_t count = row_length == 0 ? 0 : rows.size() / row_length;
  std::string out;
  out.reserve(count * samples);
  const std::uint32_t max = bits == 16 ? 65535 : (1u << bits) - 1;
  for (std::size_t r = 0; r < count; ++r) {
    const std::string_view row = rows.substr(r * row_length, row_length);
    for (std::size_t s = 0; s < samples; ++s) {
      const std::uint32_t v = stored_sample(row, s, bits);
      // Scales to 0..255: at 4 bits 7 becomes 7 * 255 / 15 = 119, at 1 bit 1 becomes 255. These
      // divisions are exact, as 1, 3 and 15 divide 255. At 16 bits the added 32767 rounds to
      // nearest, so 32768 becomes 128, and the product still fits 32 bits.
      out.push_back(static_cast<char>(bits == 16 ? (v * 255 + 32767) / 65535 : bits == 8 ? v : v * 255 / max));
    }
  }
  return out;
}

std::expected<std::optional<ConvertedSamples>, ConvertError> convert_image_samples(
    const ImageEntries& entries, std::string_view data, const PdfColorSpace& space, ColorMapper& mapper,
    const std::shared_ptr<pdf::Spool>& spool, const std::shared_ptr<pdf::DecodeBudget>& budget) {
  const std::size_t components = image_components(space);
  if (components == 0) return malformed_samples("a Pattern colour space cannot describe image samples");
  if (const ContentValue* named = find_image_entry(entries, "ColorSpace")) {
    if (const auto* name = std::get_if<ContentValue::Name>(&named->value)) {
      const auto implied = device_name_components(name->text);
      // Catches a space that does not belong to this image; with a wrong component count the rows
      // would be cut at wrong places.
      if (implied && *implied != components) {
        return malformed_samples(
            fmt::format("image /ColorSpace /{} has {} components, the converter got a space with {}", name->text,
                        *implied, components));
      }
    }
  }
  // A space the mapper keeps keeps the image byte for byte, whatever its filters.
  auto probe = mapper.map_color(space, initial_color(space));
  if (!probe) return std::unexpected(probe.error());
  // Returns before the layout is read, so an image with an unsupported filter or odd entries can
  // still be kept without an error.
  if (!*probe) return std::nullopt;

  auto layout = read_sample_layout(entries, space, components);
  if (!layout) return std::unexpected(layout.error());
  const SampleLayout& image = *layout;
  // The allowance is the samples plus one byte a row and one more: 100 x 50 RGB pixels at 8 bits
  // need 15000 bytes and get 15051.
  auto decoded = decode_image_data(
      data, image.steps,
      {image.width, image.height, image.components, static_cast<std::size_t>(image.bits), image.row_length},
      saturating_add(saturating_add(image.need, image.height), 1), budget);
  if (!decoded) return std::unexpected(decoded.error());

  const std::size_t out_components = output_components(mapper.output_family());
  auto writer = pdf::ParallelZlibWriter::create(
      kConvertedImageLevel, compression_threads(),
      pdf::ParallelZlibWriter::PngRows{static_cast<std::size_t>(image.width) * out_components, out_components});
  if (!writer) return compression_error(writer.error());
  std::optional<pdf::ZlibWriter> stencil_writer;
  // The stencil has its own writer because it is a second image of 1-bit rows; it is written
  // without the PNG row filters.
  if (!image.key.empty()) {
    auto created = pdf::ZlibWriter::create(kConvertedImageLevel);
    if (!created) return compression_error(created.error());
    stencil_writer = std::move(*created);
  }
  SampleOutput output(spool);
  auto banded = convert_bands(image, *decoded, space, mapper, out_components, *writer, output, stencil_writer);
  if (!banded) return std::unexpected(banded.error());
  // The mapper declined the first band, so both writers are dropped unused and nothing has reached
  // the spool.
  if (!*banded) return std::nullopt;
  auto finished = output.finish(std::move(*writer));
  if (!finished) return std::unexpected(finished.error());
  ConvertedSamples out = std::move(*finished);
  // Tells a reader how to undo the PNG row filters the writer applied. Colors and Columns must
  // match the PngRows passed at its creation, or the rows decode to garbage; 15 lets each row name
  // its own filter.
  out.decode_parms = pdf::Dictionary{{"Predictor", pdf::Object::integer(15)},
                                     {"Colors", pdf::Object::integer(static_cast<std::int64_t>(out_components))},
                                     {"Columns", pdf::Object::integer(static_cast<std::int64_t>(image.width))},
                                     {"BitsPerComponent", pdf::Object::integer(8)}};
  if (stencil_writer) {
    auto finished = std::move(*stencil_writer).finish();
    if (!finished) return compression_error(finished.error());
    out.stencil = std::move(*finished);
  }
  return out;
}

}  // namespace folv::color
