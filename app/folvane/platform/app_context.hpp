// The one record the shell is started with: identity, the main window, the page's
// security settings, the window icon and the embedded front end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folvane/platform/frontend_assets.hpp"
#include "folvane/platform/frontend_grants.hpp"

namespace folvane {

struct WindowConfig {
  std::string label;
  std::string page;  // a path into the embedded assets
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool maximized = false;
};

struct SecurityConfig {
  // Sent with every page and asset.
  std::string content_security_policy;
  // The only local folders whose files the page may load.
  std::vector<std::filesystem::path> file_roots;
};

struct PackageIdentity {
  std::string product_name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Rows from the top, 4 bytes a pixel: red, green, blue, alpha.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  WindowConfig window;
  SecurityConfig security;
  PackageIdentity package;
  WindowIcon icon;
  FrontendAssets assets;
  // The facility permission catalogue and the main window's grants, checked on every
  // facility call from the page.
  std::shared_ptr<const PermissionAuthority> permissions;
};

// The page's origin: the embedded assets are served under it.
inline constexpr const char* kAppScheme = "folvane";
inline constexpr const char* kAppOrigin = "folvane://app";

// Every value is a constant of the program but the assets and the folders the page may
// load files from.
AppContext build_app_context(FrontendAssets assets, std::vector<std::filesystem::path> file_roots);

// The package version, "0.5.6".
std::string_view package_version();

// The shell's reverse-domain identifier, which names its configuration and cache
// folders: "com.brenwick.folvane".
std::string_view shell_identifier();

// "folvane@0.5.6", built once.
const std::string& release_name();

}  // namespace folvane
