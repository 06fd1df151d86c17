/*
 * Reads a bridge message, a JSON object with an unsigned id, a string name and optional args, and
 * gives nullopt when id or name is missing or of another type. A repeated key does not lose the
 * message: args then holds an error, and the id can still be answered.
 */
#include "bridge_message.hpp"

#include <fmt/format.h>

namespace folvane::platform {

namespace core = folv::core;

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
  // A repeated key is an error; the lenient reading only finds whom to answer with it.
  const auto strict = core::parse_json(text, core::RepeatedKeys::Refuse);
  const auto parsed = strict ? strict : core::parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto id = parsed->find("id");
  const auto name = parsed->find("name");
  if (id == parsed->end() || !id->is_number_unsigned() || name == parsed->end() || !name->is_string()) {
    return std::nullopt;
  }
  BridgeMessage message{id->get<std::uint64_t>(), name->get<std::string>(), core::Json()};
  if (!strict) {
    message.args =
        std::unexpected(fmt::format("invalid args for command `{}`: {}", message.name, strict.error().message()));
  } else if (const auto args = parsed->find("args"); args != parsed->end()) {
    message.args = *args;
  }
  return message;
}

}  // namespace folvane::platform
