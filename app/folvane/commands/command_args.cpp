/*
 * Looks up a call's arguments by key and words the errors for those that cannot be taken.
 */
#include "folvane/commands/command_args.hpp"

#include <fmt/format.h>

namespace folvane {

const folv::core::Json* CommandArgs::find(std::string_view key) const {
  // The pointer returned points into value_, so it is good only while this CommandArgs lives.
  if (!value_.is_object()) return nullptr;
  const auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The reason names command and key again: for `id` of `job_get` the text is "invalid args `id` for
// command `job_get`: command job_get missing required key id".
std::string missing_key(std::string_view command, std::string_view key) {
  return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return invalid_args(
      command, key,
      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
}

}  // namespace folvane
