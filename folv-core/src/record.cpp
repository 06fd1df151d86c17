/*
 * Supports reading and writing records as JSON and debug text: it words the errors, formats
 * numbers and runs the loops over field tables. A record is passed as a void pointer next to a
 * table whose entries know how to handle their own field, so the same loops serve different record
 * types. Reading stops at the first failure and returns it as a ReadError, which can leave the
 * record partly filled.
 */
#include "folv/core/record.hpp"

#include <algorithm>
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
    case Json::value_t::string: return "string " + text::excerpt(text::quoted(value.get_ref<const std::string&>()));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary:
    // Binary and discarded values have no wording of their own and are reported as null.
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

// The list of accepted names changes form with its length: `a`, then `a` or `b`, then one of `a`,
// `b`, `c`.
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
  return {fmt::format("unknown variant `{}`, expected {}", text::excerpt(name), expected)};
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
  // The largest value has 20 digits, so to_chars can't run out of room and its error code needs no
  // check.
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

// A bare string names a variant without content and comes back with a null value pointer. An
// object must hold exactly one key, the variant's name; the returned pointer then points into v,
// so v has to outlive the result.
std::expected<TaggedValue, ReadError> external_tag(const Json& v) {
  if (v.is_string()) return TaggedValue{v.get_ref<const std::string&>(), nullptr};
  if (v.is_object()) {
    if (v.size() != 1) return std::unexpected(read_error::invalid_value("map", "map with a single key"));
    auto entry = v.items().begin();
    return TaggedValue{entry.key(), &entry.value()};
  }
  return std::unexpected(read_error::invalid_type(read_error::found(v), "string or map"));
}

// Writes the members without the braces. The caller's first flag carries over between calls, so
// several tables can add to one object: once a field is written, the next call starts with a
// comma.
void write_fields(std::string& out, const void* record, std::span<const FieldWriter> fields, bool& first) {
  for (const FieldWriter& field : fields) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, field.key);
    out += ':';
    field.write(out, record);
  }
}

// Gives "Name { a: 1, b: 2 }", or the bare name when there are no fields.
void debug_fields(std::string& out, std::string_view name, const void* record, std::span<const FieldWriter> fields) {
  out += name;
  if (fields.empty()) return;
  out += " { ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ", ";
    out += fields[i].key;
    out += ": ";
    fields[i].write(out, record);
  }
  out += " }";
}

// Keys without a matching field are ignored. present runs parallel to fields, needs at least as
// many elements and must start out false, or a missing required field would go unnoticed.
std::expected<void, ReadError> read_object_fields(const Json& object, void* record, std::span<const FieldReader> fields,
                                                  std::span<bool> present, ReadContext c, std::string_view skip) {
  for (const auto& [key, v] : object.items()) {
    if (!skip.empty() && key == skip) continue;
    auto field = std::find_if(fields.begin(), fields.end(), [&](const FieldReader& f) { return f.key == key; });
    if (field == fields.end()) continue;
    if (auto failure = field->read(v, record, c)) return std::unexpected(std::move(*failure));
    present[static_cast<std::size_t>(field - fields.begin())] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].presence == rec::Presence::Required && !present[i])
      return std::unexpected(read_error::missing_field(fields[i].key));
  }
  return {};
}

// Fields are matched by position, starting at element first: with first = 1, field 0 reads
// array[1].
std::expected<void, ReadError> read_array_fields(const Json& array, std::size_t first, void* record,
                                                 std::span<const FieldReader> fields, std::string_view counted,
                                                 ReadContext c) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t at = first + i;
    if (at >= array.size()) {
      if (fields[i].may_be_absent_from_array()) continue;
      // The length reported leaves out the elements before first. With first = 1 and three
      // required fields, an array of three elements fails at i = 2 and reports 2.
      return std::unexpected(read_error::invalid_length(i, counted));
    }
    if (auto failure = fields[i].read(array[at], record, c)) return std::unexpected(std::move(*failure));
  }
  // min keeps the unsigned subtraction from wrapping when the array is shorter than first. With
  // first = 1, two fields and four elements, rest is 3, one too many.
  const std::size_t rest = array.size() - std::min(array.size(), first);
  if (rest > fields.size()) {
    return std::unexpected(read_error::invalid_length(rest, c.buffered ? read_error::in_sequence(fields.size())
                                                                       : "fewer elements in array"));
  }
  return {};
}

}  // namespace detail

}  // namespace folv::core
