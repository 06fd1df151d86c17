// One field of a record written, read or cleared by its key, as the record's reader
// would treat that key: for changing a few fields of a large record without writing and
// reading it whole.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "folv/core/json.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

// The value tree of the field of `record` under `key`; none when no field has the key.
template <class T>
std::optional<Json> field_value(const T& record, std::string_view key) {
  for (const auto& field : detail::field_writers<T>) {
    if (field.key != key) continue;
    std::string text;
    field.write(text, &record);
    return *parse_json(text);
  }
  return std::nullopt;
}

// Reads `value` into the field of `record` under `key`, which keeps its value on
// failure; nothing when no field has the key, as the reader passes such a key over.
template <class T>
std::expected<void, ReadError> read_field(T& record, std::string_view key, const Json& value) {
  for (const auto& field : detail::field_readers<T>) {
    if (field.key != key) continue;
    if (auto failure = field.read(value, &record, {})) return std::unexpected(std::move(*failure));
    return {};
  }
  return {};
}

// Gives the field under `key` what the reader gives it when the key is absent: none for
// an optional field, the record's default for a defaulted one; a required field is the
// missing-field error. Nothing when no field has the key.
template <class T>
std::expected<void, ReadError> clear_field(T& record, std::string_view key) {
  for (const auto& field : detail::field_readers<T>) {
    if (field.key != key) continue;
    switch (field.presence) {
      case rec::Presence::Required: return std::unexpected(read_error::missing_field(key));
      case rec::Presence::Optional:
      case rec::Presence::OptionalDefaulted: return read_field(record, key, Json());
      case rec::Presence::Defaulted: return read_field(record, key, *field_value(T{}, key));
    }
  }
  return {};
}

}  // namespace folv::core
