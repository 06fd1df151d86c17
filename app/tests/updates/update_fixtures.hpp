// Settings and answers for the update tests that talk to a TlsTestServer.
#pragma once

#include <string>

#include <fmt/format.h>

#include "folv/core/digest.hpp"
#include "folvane/updates/update_settings.hpp"
#include "tls_test_server.hpp"

namespace folvane::updates::testing {

// The settings of a build whose release service is `server`, trusting only its CA.
inline UpdateSettings settings_for(const TlsTestServer& server, std::string key = "") {
  return {.version = "0.5.6",
          .server_base = server.base(),
          .app_id = "com.example.app",
          .channel = "stable",
          .arch = "linux-x64",
          .key = std::move(key),
          .installer_suffix = ".exe",
          .installer_args = {"/S", "/UPDATE", "/R"},
          .root_certificates = server.ca_pem()};
}

inline std::string sha256_of(std::string_view bytes) { return folv::core::sha256_hex(bytes); }

// An answer offering `version` with an installer at `url`.
inline std::string offer_json(std::string_view version, bool required, std::string_view url, std::string_view filename,
                              std::uint64_t size, std::string_view sha256) {
  return fmt::format(R"({{"hasUpdate":true,"latestVersion":{{"version":"{}","isRequired":{}}},)"
                     R"("download":{{"url":"{}","filename":"{}","size":{},"sha256":"{}"}}}})",
                     version, required, url, filename, size, sha256);
}

inline std::string offer_json(std::string_view version, bool required) {
  return offer_json(version, required, "https://dl.example/Setup.exe", "Setup.exe", 3, std::string(64, '0'));
}

inline TestResponse json_response(std::string body) { return {.chunks = {std::move(body)}}; }

}  // namespace folvane::updates::testing
