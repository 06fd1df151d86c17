/*
 * Answers the two consent commands: reading replies with the stored flag, writing replies with
 * null, and a missing folder or a file failure becomes the command's error text.
 */
#include "folvane/startup/telemetry_commands.hpp"

#include <string>

#include "folvane/startup/telemetry_consent.hpp"

namespace folvane {

namespace {

constexpr const char* kNoConfigDir = "No user config directory is available";

}  // namespace

CommandResult telemetry_get(const std::optional<std::filesystem::path>& config_dir) {
  // Checked before the dereference below, which is undefined for an empty optional.
  if (!config_dir) return std::unexpected(std::string(kNoConfigDir));
  auto consent = load_telemetry_consent(*config_dir);
  if (!consent) return std::unexpected(std::move(consent.error()));
  return reply_value(*consent);
}

CommandResult telemetry_set(const std::optional<std::filesystem::path>& config_dir, bool enabled) {
  if (!config_dir) return std::unexpected(std::string(kNoConfigDir));
  if (auto saved = save_telemetry_consent(*config_dir, enabled); !saved)
    return std::unexpected(std::move(saved.error()));
  return reply_null();
}

}  // namespace folvane
