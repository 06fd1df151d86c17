#include "bridge_message.hpp"

#include <fmt/format.h>

namespace folvane::platform {

namespace core = folv::core;

namespace {

// The call read so far: whom to answer, once its `id` and `name` are known.
struct Reading {
  std::optional<std::uint64_t> id;
  std::optional<std::string> name;
  std::optional<core::Json> args;
};

// Reads the members of the message object one by one. The page writes `id` and `name`
// before `args`, so arguments that cannot be read (a lone surrogate, nesting too deep,
// a repeated key) are still answered, with the reader's error.
std::expected<void, core::JsonError> read_members(core::JsonTextReader& reader, Reading& call) {
  const auto first = reader.peek_value();
  if (!first) return std::unexpected(first.error());
  if (*first != '{') return std::unexpected(reader.error("the message is no object"));
  if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
  for (bool first = true;; first = false) {
    auto key = reader.next_key(first);
    if (!key) return std::unexpected(key.error());
    if (!*key) return reader.end();
    if (auto colon = reader.colon(); !colon) return std::unexpected(colon.error());
    auto value = reader.value();
    if (!value) return std::unexpected(value.error());
    if (**key == "id") {
      if (!value->is_number_unsigned()) return std::unexpected(reader.error("`id` is no unsigned number"));
      call.id = value->get<std::uint64_t>();
    } else if (**key == "name") {
      if (!value->is_string()) return std::unexpected(reader.error("`name` is no string"));
      call.name = value->get<std::string>();
    } else if (**key == "args") {
      call.args = std::move(*value);
    }
  }
}

}  // namespace

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
  core::JsonTextReader reader(text, core::RepeatedKeys::Refuse);
  Reading call;
  const auto read = read_members(reader, call);
  if (!call.id || !call.name) return std::nullopt;
  BridgeMessage message{*call.id, std::move(*call.name), core::Json()};
  if (!read) {
    message.args =
        std::unexpected(fmt::format("invalid args for command `{}`: {}", message.name, read.error().message()));
  } else if (call.args) {
    message.args = std::move(*call.args);
  }
  return message;
}

}  // namespace folvane::platform
