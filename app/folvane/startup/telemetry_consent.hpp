// The user's consent to crash reporting: "folvane/telemetry.json" under the roaming
// application-data folder, {"crash_reporting_enabled": true or false}.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace folvane {

// The stored consent; false when there is no file. Errors: "Cannot read {}: {}",
// "Invalid JSON in {}: {}", "{}: \"crash_reporting_enabled\" must be true or false",
// "{}: missing \"crash_reporting_enabled\"".
std::expected<bool, std::string> load_telemetry_consent(const std::filesystem::path& config_dir);

// Replaces the file whole through "telemetry.json.{pid}.tmp". Errors: "Cannot create {}: {}"
// (the product folder), "Cannot write {}: {}" (the file), with "; also could not remove
// {}: {}" when the temporary file stays behind.
std::expected<void, std::string> save_telemetry_consent(const std::filesystem::path& config_dir, bool enabled);

}  // namespace folvane
