/*
 * Holds the hand-written codecs for Formatter and Align, and instantiates the one for VdpConfig. A
 * Formatter is read as its variant, after a numeric tag has been turned into the variant's name;
 * an Align travels as an array of two.
 */
#include "folv/core/vdp_config.hpp"

#include <fmt/format.h>

namespace folv::core {

ReadResult<Formatter> Codec<Formatter>::read(const Json& v, ReadContext c) {
  auto wrap = [](ReadResult<FormatterVariant> r) -> ReadResult<Formatter> {
    if (!r) return std::unexpected(std::move(r.error()));
    return Formatter(std::move(*r));
  };
  const Json* tag = nullptr;
  if (v.is_object()) {
    auto it = v.find("type");
    if (it != v.end()) tag = &*it;
  } else if (v.is_array() && !v.empty()) {
    tag = &v[0];
  }
  // Anything but an unsigned number, including a missing tag, goes to the variant's own codec,
  // which also reports the errors.
  if (!tag || !tag->is_number_unsigned()) return wrap(Codec<FormatterVariant>::read(v, c));

  // The tag given as the variant's position: read as the tag it stands for.
  const auto names = detail::variant_names<FormatterVariant>();
  const auto index = tag->get<std::uint64_t>();
  if (index >= names.size()) {
    return std::unexpected(
        read_error::invalid_value(read_error::found(*tag), fmt::format("variant index 0 <= i < {}", names.size())));
  }
  // The input is const, so the tag is replaced in a copy and the other members stay as they were.
  Json named = v;
  (v.is_object() ? named["type"] : named[0]) = std::string(names[index]);
  return wrap(Codec<FormatterVariant>::read(named, c));
}

void Codec<Align>::write(std::string& out, const Align& a) {
  out += '[';
  write_text(out, a.horizontal);
  out += ',';
  write_text(out, a.vertical);
  out += ']';
}

void Codec<Align>::debug(std::string& out, const Align& a) {
  out += '(';
  write_debug(out, a.horizontal);
  out += ", ";
  write_debug(out, a.vertical);
  out += ')';
}

// Elements are read before the length is judged: a single bad element reports its own error, a
// single good one reports length 1. Surplus elements are reported last, with wording that depends
// on whether the input was buffered.
ReadResult<Align> Codec<Align>::read(const Json& v, ReadContext c) {
  constexpr std::string_view expected = "a tuple of size 2";
  if (!v.is_array()) return std::unexpected(read_error::invalid_type(read_error::found(v), expected));
  if (v.empty()) return std::unexpected(read_error::invalid_length(0, expected));
  auto horizontal = read_json<HorizontalAlign>(v[0], c);
  if (!horizontal) return std::unexpected(std::move(horizontal.error()));
  if (v.size() < 2) return std::unexpected(read_error::invalid_length(1, expected));
  auto vertical = read_json<VerticalAlign>(v[1], c);
  if (!vertical) return std::unexpected(std::move(vertical.error()));
  if (v.size() > 2) {
    return std::unexpected(
        read_error::invalid_length(v.size(), c.buffered ? read_error::in_sequence(2) : "fewer elements in array"));
  }
  return Align{*horizontal, *vertical};
}

FOLV_CODEC_INSTANTIATE(VdpConfig);

}  // namespace folv::core
