/*
 * Appends the `side` key and its value, without braces or commas.
 */
#include "folv/core/replies.hpp"

#include "folv/core/json.hpp"

namespace folv::core {

void serialize_side_field(std::string& out, Side side) {
  append_json_string(out, "side");
  out += ':';
  write_text(out, side);
}

}  // namespace folv::core
