/*
 * Converts a mesh shading to the output colour space, or answers nothing when the mapper keeps its
 * colours. convert_mesh_shading checks the dictionary, fills a MeshLayout and then takes one of
 * two routes. With a /Function it replaces the function by a sampled one and leaves the vertex
 * data alone. Without one, Recoder reads the decoded data bit by bit and writes it back with
 * one-byte flags, 32-bit coordinates and 16-bit colour components, after which the data is
 * compressed and the dictionary entries are set to the new widths.
 */
#include "content/mesh_shading.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "converter/convert_error_texts.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "profiles/output_family.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;

std::unexpected<ConvertError> malformed_mesh(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

constexpr std::uint32_t kCoordinateBits[] = {1, 2, 4, 8, 12, 16, 24, 32};
constexpr std::uint32_t kComponentBits[] = {1, 2, 4, 8, 12, 16};
constexpr std::uint32_t kFlagBits[] = {2, 4, 8};

// Values of up to 32 bits, most significant bit first, running on across bytes.
class BitReader {
 public:
  explicit BitReader(std::string_view data) : data_(data) {}

  // The subtraction is unsigned, so position_ must not pass the end of the data. align cannot push
  // it past, since the data ends on a byte boundary.
  std::uint64_t remaining() const { return data_.size() * 8 - position_; }
  // Does no bounds check itself; Recoder compares the length it needs with remaining() first. At
  // position_ 3 the shift is 7 - 3 = 4, which picks the fourth bit from the top.
  std::uint64_t read(std::uint32_t bits) {
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < bits; ++i, ++position_) {
      const auto byte = static_cast<std::uint8_t>(data_[position_ / 8]);
      value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1);
    }
    return value;
  }
  // Position 50 moves to 56, while 56 stays.
  void align() { position_ = (position_ + 7) / 8 * 8; }

 private:
  std::string_view data_;
  std::uint64_t position_ = 0;
};

void put_big_endian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

class Recoder {
 public:
  Recoder(const MeshLayout& layout, std::string_view data) : layout_(layout), in_(data) {}

  std::expected<std::string, ConvertError> run() {
    const std::uint64_t bc = layout_.bits_per_coordinate;
    const std::uint64_t color_bits = std::uint64_t{layout_.colors_per_vertex} * layout_.bits_per_component;
    const std::uint64_t bf = layout_.bits_per_flag;
    if (layout_.type == 4) {
      // A type 4 vertex is padded to a whole byte. With 2 flag bits, 12-bit coordinates and three
      // 8-bit components it has 2 + 24 + 24 = 50 bits, rounded up to 56, and align skips the 6
      // padding bits.
      const std::uint64_t record = (bf + 2 * bc + color_bits + 7) / 8 * 8;
      while (in_.remaining() > 0) {
        if (in_.remaining() < record) return malformed_mesh("truncated mesh data");
        flag();
        if (auto done = vertex(); !done) return std::unexpected(done.error());
        in_.align();
      }
    } else if (layout_.type == 5) {
      // Type 5 vertices have no flag and are read without padding between them, so a record of,
      // say, 24 + 4 = 28 bits is refused.
      const std::uint64_t record = 2 * bc + color_bits;
      if (record % 8 != 0) return unaligned();
      while (in_.remaining() >= 8) {
        if (in_.remaining() < record) return malformed_mesh("truncated mesh data");
        if (auto done = vertex(); !done) return std::unexpected(done.error());
      }
    } else {
      // Coordinates are left out of the test because 8, 12 or 16 points of two values fill whole
      // bytes at any width. With 4 flag bits and 1 colour bit the first sum is 8 but the second is
      // 6, so the mesh is refused.
      if ((bf + 4 * color_bits) % 8 != 0 || (bf + 2 * color_bits) % 8 != 0) return unaligned();
      const std::uint64_t full_points = layout_.type == 6 ? 12 : 16;
      while (in_.remaining() >= 8) {
        const std::uint64_t value = in_.read(layout_.bits_per_flag) & 3;
        // Flag 0 starts a patch of its own with 12 or 16 points and four colours. Other flags take
        // one edge over from the previous patch, so four points and two colours are absent from
        // the record.
        const std::uint64_t points = value == 0 ? full_points : full_points - 4;
        const std::uint64_t colors = value == 0 ? 4 : 2;
        if (in_.remaining() < points * 2 * bc + colors * color_bits) return malformed_mesh("truncated mesh data");
        put_big_endian(out_, value, 1);
        for (std::uint64_t p = 0; p < points; ++p) point();
        for (std::uint64_t c = 0; c < colors; ++c) {
          if (auto done = color(); !done) return std::unexpected(done.error());
        }
      }
    }
    return std::move(out_);
  }

 private:
  static std::unexpected<ConvertError> unaligned() {
    return std::unexpected(ConvertError::unsupported("mesh shading record not byte aligned"));
  }

  void flag() { put_big_endian(out_, in_.read(layout_.bits_per_flag) & 3, 1); }

  std::expected<void, ConvertError> vertex() {
    point();
    return color();
  }

  void point() {
    const std::uint32_t bits = layout_.bits_per_coordinate;
    for (int axis = 0; axis < 2; ++axis) {
      const std::uint64_t value = in_.read(bits);
      if (bits == 32) {
        put_big_endian(out_, value, 4);
      } else {
        // Scales to the full 32-bit range, rounding to nearest, so both ends stay ends and the
        // coordinate part of /Decode can be kept. An 8-bit 128 becomes 128 * 16843009 =
        // 0x80808080. With at most 24 bits here the product fits in 64.
        const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
        put_big_endian(out_, (value * 0xFFFFFFFFull + max / 2) / max, 4);
      }
    }
  }

  // Maps one vertex colour. Each sample is spread over its own /Decode pair; these pairs start at
  // index 4, after the two for the coordinates. An 8-bit 51 with the range 0 to 1 gives 51 / 255 =
  // 0.2.
  std::expected<void, ConvertError> color() {
    const std::uint32_t bits = layout_.bits_per_component;
    const double max = static_cast<double>((std::uint64_t{1} << bits) - 1);
    values_.clear();
    for (std::uint32_t i = 0; i < layout_.colors_per_vertex; ++i) {
      const double lo = layout_.decode[4 + 2 * i];
      const double hi = layout_.decode[5 + 2 * i];
      values_.push_back(static_cast<float>(lo + ((hi - lo) * static_cast<double>(in_.read(bits))) / max));
    }
    auto mapped = layout_.mapper->map_color(*layout_.space, values_);
    if (!mapped) return std::unexpected(mapped.error());
    // The output has a single colour space for the whole mesh, so a colour left unconverted cannot
    // be written beside converted ones.
    if (!*mapped) return std::unexpected(ConvertError::mapper("mapper kept some colours of a converted mesh"));
    const std::size_t m = output_components(layout_.mapper->output_family());
    if ((*mapped)->size() != m) {
      return std::unexpected(
          ConvertError::mapper(fmt::format("mapper returned {} components, expected {}", (*mapped)->size(), m)));
    }
    for (float component : **mapped) {
      auto sample = output_sample(component);
      if (!sample) return std::unexpected(sample.error());
      // Two bytes a component agree with the /BitsPerComponent 16 that convert_mesh_shading sets.
      put_big_endian(out_, *sample, 2);
    }
    return {};
  }

  const MeshLayout& layout_;
  BitReader in_;
  std::string out_;
  std::vector<float> values_;
};

std::expected<std::string, ConvertError> compress_mesh_data(std::string_view data) {
  auto writer = pdf::ZlibWriter::create();
  std::expected<void, std::string> written = writer ? writer->write(data) : std::unexpected(writer.error());
  auto compressed = written ? std::move(*writer).finish() : std::unexpected(written.error());
  if (!compressed) return malformed_mesh(fmt::format("compressing the mesh data: {}", compressed.error()));
  return std::move(*compressed);
}

}  // namespace

std::expected<std::string, ConvertError> recode_mesh_data(const MeshLayout& layout, std::string_view data) {
  return Recoder(layout, data).run();
}

std::expected<std::int64_t, ConvertError> read_mesh_integer(const pdf::Document& document,
                                                            const pdf::Dictionary& shading, std::string_view key) {
  const pdf::Object* value = shading.get(key);
  if (value == nullptr) return malformed_mesh(fmt::format("mesh shading without /{}", key));
  auto number = read_shading_number(document, *value);
  if (!number) return std::unexpected(number.error());
  // 8.0 passes and 8.5 does not; NaN fails as well, since it differs from itself.
  if (std::trunc(*number) != *number) return malformed_mesh(fmt::format("/{} is not an integer", key));
  constexpr double kMax = 9223372036854775807.0;
  // kMax rounds to 2^63 as a double, which an int64 cannot hold. Values at or beyond the limits
  // are clamped, because casting one that is out of range would be undefined.
  if (*number >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (*number <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(*number);
}

std::expected<std::uint32_t, ConvertError> read_mesh_choice(const pdf::Document& document,
                                                            const pdf::Dictionary& shading, std::string_view key,
                                                            std::span<const std::uint32_t> allowed) {
  auto value = read_mesh_integer(document, shading, key);
  if (!value) return std::unexpected(value.error());
  for (std::uint32_t choice : allowed) {
    // Compared as signed 64-bit numbers, so a negative entry cannot wrap round to an allowed
    // width.
    if (*value == static_cast<std::int64_t>(choice)) return choice;
  }
  return malformed_mesh(fmt::format("/{} {} is not one of [{}]", key, *value, fmt::join(allowed, ", ")));
}

std::expected<std::optional<pdf::Stream>, ConvertError> convert_mesh_shading(const pdf::Document& document,
                                                                             const pdf::Stream& shading,
                                                                             ColorMapper& mapper,
                                                                             const ShadingServices& services) {
  const pdf::Dictionary& dict = shading.dict;
  const pdf::Object* space_object = dict.get("ColorSpace");
  if (space_object == nullptr) return malformed_mesh("shading without /ColorSpace");
  auto space = services.resolve_space(*space_object);
  if (!space) return std::unexpected(space.error());
  if (space->kind() == Kind::Indexed) {
    return std::unexpected(ConvertError::unsupported("Indexed colour space in a mesh shading"));
  }
  if (space->kind() == Kind::Pattern) return malformed_mesh("a shading cannot use a Pattern colour space");
  // The initial colour decides for the whole mesh. If the mapper keeps it the shading stays, and
  // the entries below are not examined.
  auto probe = mapper.map_color(*space, initial_color(*space));
  if (!probe) return std::unexpected(probe.error());
  if (!*probe) return std::nullopt;

  const pdf::Object* type_object = dict.get("ShadingType");
  MeshLayout layout{{}, &*space, &mapper, type_object ? type_object->as_integer().value_or(0) : 0, 0, 0, 0, 0};
  auto coordinate_bits = read_mesh_choice(document, dict, "BitsPerCoordinate", kCoordinateBits);
  if (!coordinate_bits) return std::unexpected(coordinate_bits.error());
  auto component_bits = read_mesh_choice(document, dict, "BitsPerComponent", kComponentBits);
  if (!component_bits) return std::unexpected(component_bits.error());
  layout.bits_per_coordinate = *coordinate_bits;
  layout.bits_per_component = *component_bits;
  if (layout.type == 5) {
    auto per_row = read_mesh_integer(document, dict, "VerticesPerRow");
    if (!per_row) return std::unexpected(per_row.error());
    // The row length is checked but not put in the layout: recoding goes vertex by vertex and
    // keeps their number and order.
    if (*per_row < 2) return malformed_mesh("/VerticesPerRow must be at least 2");
  } else {
    auto flag_bits = read_mesh_choice(document, dict, "BitsPerFlag", kFlagBits);
    if (!flag_bits) return std::unexpected(flag_bits.error());
    layout.bits_per_flag = *flag_bits;
  }
  const pdf::Object* function = dict.get("Function");
  // With a function a vertex carries one parameter instead of a colour. For three components
  // /Decode needs 4 + 6 = 10 values, with a function 4 + 2 = 6.
  layout.colors_per_vertex = function ? 1 : static_cast<std::uint32_t>(component_count(*space));
  const pdf::Object* decode = dict.get("Decode");
  if (decode == nullptr) return malformed_mesh("mesh shading without /Decode");
  auto decode_values = read_shading_number_array(document, *decode, "Decode");
  if (!decode_values) return std::unexpected(decode_values.error());
  const std::size_t wanted = 4 + 2 * std::size_t{layout.colors_per_vertex};
  if (decode_values->size() != wanted) {
    return malformed_mesh(fmt::format("/Decode has {} values, expected {}", decode_values->size(), wanted));
  }
  layout.decode = std::move(*decode_values);

  pdf::Stream copy = shading;
  const OutputFamily family = mapper.output_family();
  copy.dict.set("ColorSpace", pdf::Object::name(output_device_space(family)));
  auto background = convert_background(document, dict, *space, mapper);
  if (!background) return std::unexpected(background.error());

  // The parameter range from /Decode becomes the domain for sampling. The stream bytes, bit widths
  // and /Decode stay as they are, because the vertices still hold parameters.
  if (function != nullptr) {
    const DomainPair domain{layout.decode[4], layout.decode[5]};
    auto sampled =
        sample_shading_function(document, services.functions, *function, std::span(&domain, 1), *space, mapper);
    if (!sampled) return std::unexpected(sampled.error());
    if (!*sampled)
      return std::unexpected(
          ConvertError::mapper("inconsistent mapper: converted the probe colour but not the shading function"));
    auto id = services.add_object(pdf::Object(std::move(**sampled)));
    if (!id) return std::unexpected(id.error());
    copy.dict.set("Function", pdf::Object(*id));
  } else {
    auto decoded = pdf::decode_stream(document, shading);
    if (!decoded) return std::unexpected(stream_decode_error(decoded.error()));
    auto recoded = recode_mesh_data(layout, **decoded);
    if (!recoded) return std::unexpected(recoded.error());
    auto compressed = compress_mesh_data(*recoded);
    if (!compressed) return std::unexpected(compressed.error());
    // These keys describe the old encoding or an external data file, neither of which applies to
    // the freshly compressed bytes.
    for (std::string_view key : {"Filter", "DecodeParms", "DP", "F", "FFilter", "FDecodeParms"}) copy.dict.remove(key);
    copy.dict.set("Length", pdf::Object::integer(static_cast<std::int64_t>(compressed->size())));
    copy.dict.set("Filter", pdf::Object::name("FlateDecode"));
    copy.dict.set("BitsPerCoordinate", pdf::Object::integer(32));
    copy.dict.set("BitsPerComponent", pdf::Object::integer(16));
    if (layout.type != 5) copy.dict.set("BitsPerFlag", pdf::Object::integer(8));
    pdf::Array new_decode;
    // The coordinate ranges carry over, while the colour ranges become 0 to 1 for each output
    // component.
    for (std::size_t i = 0; i < 4; ++i) new_decode.push_back(pdf::Object::real(static_cast<float>(layout.decode[i])));
    for (std::size_t c = 0; c < output_components(family); ++c) {
      new_decode.push_back(pdf::Object::integer(0));
      new_decode.push_back(pdf::Object::integer(1));
    }
    copy.dict.set("Decode", pdf::Object(std::move(new_decode)));
    copy = pdf::Stream::make(std::move(copy.dict), std::move(*compressed), true);
  }
  if (*background) copy.dict.set("Background", pdf::Object(std::move(**background)));
  return copy;
}

}  // namespace folv::color
