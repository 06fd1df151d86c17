// The arguments of one command call and the taking of each by its key, with the
// argument error texts the front end receives.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "folv/core/json.hpp"
#include "folv/core/record.hpp"

namespace folvane {

// A call's arguments: a JSON value (an object of arguments by key), or raw bytes, which
// carry no keys.
class CommandArgs {
 public:
  static CommandArgs json(folv::core::Json value) { return CommandArgs(std::move(value), false); }
  static CommandArgs bytes() { return CommandArgs(folv::core::Json(), true); }

  bool is_bytes() const { return bytes_; }
  // The value under `key`; none when the arguments are no object or lack the key.
  const folv::core::Json* find(std::string_view key) const;

 private:
  CommandArgs(folv::core::Json value, bool bytes) : value_(std::move(value)), bytes_(bytes) {}

  folv::core::Json value_;
  bool bytes_;
};

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// The argument error of a required key that the call lacks.
std::string missing_key(std::string_view command, std::string_view key);
// The argument error of a key asked of a call that carries raw bytes.
std::string bytes_payload(std::string_view command, std::string_view key);

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// Takes the argument `key` of `command` as a T, read in its JSON form. An optional T is
// not given when the key is absent or null; any other T must be present.
template <class T>
std::expected<T, std::string> take_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  if (args.is_bytes()) return std::unexpected(bytes_payload(command, key));
  const folv::core::Json* value = args.find(key);
  if (value == nullptr) {
    if constexpr (detail::IsOptional<T>::value) {
      return T{};
    } else {
      return std::unexpected(missing_key(command, key));
    }
  }
  auto read = folv::core::read_json<T>(*value);
  if (!read) return std::unexpected(invalid_args(command, key, read.error().message()));
  return std::move(*read);
}

}  // namespace folvane
