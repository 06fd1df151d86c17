/*
 * Supplies the update settings compiled into the program and the trimmed form of the key.
 */
#include "folvane/updates/update_settings.hpp"

#include "folv/core/text.hpp"
#include "folvane/platform/app_context.hpp"
#include "update_build_settings.hpp"

namespace folvane::updates {

std::optional<std::string> UpdateSettings::trimmed_key() const {
  auto trimmed = folv::core::text::trim(key);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

const UpdateSettings& built_in_update_settings() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The timeouts and the body limit aren't named here and take the defaults from the struct.
  static const UpdateSettings settings{
      .version = std::string(package_version()),
      .server_base = build::kServerBase,
      .app_id = build::kAppId,
      .channel = "stable",
      .arch = build::kArch,
      .key = build::kKey,
      .installer_suffix = build::kInstallerSuffix,
      .installer_args = {build::kInstallerArgs.begin(), build::kInstallerArgs.end()},
      .root_certificates = std::string(build::kRootCertificates),
  };
  return settings;
}

}  // namespace folvane::updates
