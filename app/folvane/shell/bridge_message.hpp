// One message the page posts through the bridge: `{id, name, args}` as JSON text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <folv/core/json.hpp>

namespace folvane::platform {

struct BridgeMessage {
  std::uint64_t id = 0;
  std::string name;
  // The arguments, or why they were refused: a key repeated in any object of them, or
  // any error of the text after `id` and `name` (a lone surrogate, nesting too deep).
  std::expected<folv::core::Json, std::string> args;
};

// None when the text does not begin as an object with an unsigned `id` and a string
// `name`; every other message is answered, with its arguments or their error.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

}  // namespace folvane::platform
