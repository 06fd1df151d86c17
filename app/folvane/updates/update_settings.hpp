// The update settings, fixed when the program is built: the application's version, the
// release service's address, identifier and key, the platform's architecture text, the
// installer's file-name ending and launch arguments, and the root certificates the
// service's TLS chain is verified against. Nothing changes them at run time; tests build
// their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace folvane::updates {

struct UpdateSettings {
  std::string version;      // the package version, "0.5.6"
  std::string server_base;  // empty when the build names no release service
  std::string app_id;
  std::string channel;
  std::string arch;
  std::string key;  // the release service's API key; never logged
  std::string installer_suffix;
  std::vector<std::string> installer_args;
  std::string root_certificates;  // PEM
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout{60'000};
  std::chrono::milliseconds check_timeout{30'000};      // the whole check, redirects included
  std::chrono::milliseconds download_timeout{1'800'000};  // the whole download
  std::uint64_t max_check_body = 1 << 20;                 // the largest answer to a check

  // "Folvane/{version}".
  std::string user_agent() const { return "Folvane/" + version; }
  // The key without white space at either end; none when nothing remains.
  std::optional<std::string> trimmed_key() const;
};

// The settings of this build.
const UpdateSettings& built_in_update_settings();

}  // namespace folvane::updates
