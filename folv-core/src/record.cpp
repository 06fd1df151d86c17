#include "folv/core/record.hpp"

#include <charconv>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::core {

namespace read_error {

std::string found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", text::json_float(value.get<double>()));
    case Json::value_t::string: return "string " + text::quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  return "null";
}

ReadError invalid_type(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", found, expected)};
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", found, expected)};
}

ReadError invalid_length(std::size_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected)};
}

ReadError missing_field(std::string_view key) { return {fmt::format("missing field `{}`", key)}; }

ReadError duplicate_field(std::string_view key) { return {duplicate_key_text(key)}; }

ReadError unknown_variant(std::string_view name, const std::vector<std::string_view>& variants) {
  std::string expected;
  if (variants.size() == 1) {
    expected = fmt::format("`{}`", variants[0]);
  } else if (variants.size() == 2) {
    expected = fmt::format("`{}` or `{}`", variants[0], variants[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i) expected += ", ";
      expected += fmt::format("`{}`", variants[i]);
    }
  }
  return {fmt::format("unknown variant `{}`, expected {}", name, expected)};
}

std::string counted(std::string_view what, std::size_t fields) {
  return fmt::format("{} with {} element{}", what, fields, fields == 1 ? "" : "s");
}

std::string in_sequence(std::size_t count) {
  return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

}  // namespace read_error

namespace detail {

void write_float(std::string& out, double value) { text::append_json_float(out, value); }
void write_float(std::string& out, float value) { text::append_json_float(out, value); }
void debug_float(std::string& out, double value) { out += text::debug(value); }
void debug_float(std::string& out, float value) { out += text::debug(value); }

void write_unsigned(std::string& out, std::uint64_t value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

void write_signed(std::string& out, std::int64_t value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

void debug_string(std::string& out, std::string_view value) { out += text::quoted(value); }

std::expected<TaggedValue, ReadError> external_tag(const Json& v) {
  if (v.is_string()) return TaggedValue{v.get_ref<const std::string&>(), nullptr};
  if (v.is_object()) {
    if (v.size() != 1) return std::unexpected(read_error::invalid_value("map", "map with a single key"));
    auto entry = v.items().begin();
    return TaggedValue{entry.key(), &entry.value()};
  }
  return std::unexpected(read_error::invalid_type(read_error::found(v), "string or map"));
}

}  // namespace detail

}  // namespace folv::core
