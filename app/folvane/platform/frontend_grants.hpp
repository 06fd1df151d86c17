// What the page of the main window may call of the shell's facilities, resolved from the
// permission catalogue, and the check of each call against it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <folv/core/json.hpp>

#include "folvane/platform/permission_catalogue.hpp"

namespace folvane {

// Where a call comes from: the application's own content (local) or another page.
struct CallOrigin {
  std::string window;
  std::string webview;
  bool local = true;
};

struct Grant {
  bool local = true;
  std::optional<std::string> remote_url_pattern;
  std::vector<std::string> window_patterns;  // wildcard patterns over window labels
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_key;
};

struct GrantScope {
  std::vector<folv::core::Json> allow;
  std::vector<folv::core::Json> deny;
};

struct FrontendGrants {
  // By full command name, "plugin:{facility}|{command}", the prefix "core:" dropped.
  std::map<std::string, std::vector<Grant>> allowed_commands;
  std::map<std::string, std::vector<Grant>> denied_commands;
  std::map<std::uint64_t, GrantScope> command_scopes;
  std::map<std::string, GrantScope> global_scopes;  // "fs", "opener"
  bool app_commands_under_control = false;
};

FrontendGrants build_frontend_grants(const PermissionCatalogue& catalogue);

// The application folders that "$APPCACHE", "$APPCONFIG" and "$APPDATA" stand for.
struct AppFolders {
  std::filesystem::path cache;
  std::filesystem::path config;
  std::filesystem::path data;
};

// The shell's check of facility calls against the grants; the refusal texts are its own.
class PermissionAuthority {
 public:
  PermissionAuthority(PermissionCatalogue catalogue, FrontendGrants grants)
      : catalogue_(std::move(catalogue)), grants_(std::move(grants)) {}

  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const FrontendGrants& grants() const { return grants_; }

  // Error: "Command {} not allowed".
  std::expected<void, std::string> check_command(std::string_view command, const CallOrigin& origin) const;
  // `path` made absolute, without "." or "..", and its existing part's links followed,
  // must match an allow entry of the file-system scope and no deny entry. Error:
  // "forbidden path: {}".
  std::expected<std::filesystem::path, std::string> check_path(const std::filesystem::path& path,
                                                               const AppFolders& folders) const;
  // Error: "forbidden URL: {}".
  std::expected<void, std::string> check_url(std::string_view url) const;

 private:
  PermissionCatalogue catalogue_;
  FrontendGrants grants_;
};

}  // namespace folvane
