/*
 * Builds the texts of update failures. Two helpers fix the code and wording of common cases, and
 * the code's name is put in front only when the command's error text is requested.
 */
#include "folvane/updates/update_error.hpp"

#include <array>

#include <fmt/format.h>

namespace folvane::updates {

// The enumerator is the index, so the table must keep the order of UpdateCode: Checksum is 7 and
// yields "update_checksum".
std::string_view code_text(UpdateCode code) {
  static constexpr std::array<std::string_view, 9> kCodes = {
      "update_network",   "update_malformed", "update_unauthorized", "update_rate_limited", "update_server",
      "update_not_found", "update_io",        "update_checksum",     "update_launch"};
  return kCodes[static_cast<std::size_t>(code)];
}

std::string UpdateError::to_string() const { return fmt::format("{}: {}", code_text(code_), message_); }

UpdateError invalid_response(std::string_view detail) {
  return {UpdateCode::Malformed, fmt::format("the update response is invalid: {}", detail)};
}

UpdateError io_error(std::string_view words, std::string_view path, std::string_view reason) {
  return {UpdateCode::Io, fmt::format("{} {}: {}", words, path, reason)};
}

}  // namespace folvane::updates
