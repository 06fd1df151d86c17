/*
 * Gathers the app's fixed identity, window and security settings into the record the shell starts
 * with, and draws the window icon at compile time. The permission catalogue is built first, the
 * grants are derived from it, and both then move into one shared, read-only authority.
 */
#include "folvane/platform/app_context.hpp"

#include <array>

#include "folv/core/version.hpp"

namespace folvane {
namespace {

constexpr const char* kPackageName = "folvane";
constexpr const char* kAuthors = "The Folvane developers";
constexpr const char* kDescription =
    "Print imposition: places the pages of PDFs, images and SVG drawings on press sheets";

// Only the app's own origin; previews and thumbnails come through it too.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A 10 × 10 square at rows and columns 3..12: a border, a dark inside, four blocks of
// blue and a dotted cross.
constexpr std::array<std::uint8_t, 16 * 16 * 4> make_icon() {
  // Zero-filled, so the pixels outside the square keep alpha 0 and are transparent.
  std::array<std::uint8_t, 16 * 16 * 4> pixels{};
  auto put = [&](int row, int column, std::array<std::uint8_t, 4> rgba) {
    // Row by row, four bytes a pixel: row 3, column 4 starts at byte (3 * 16 + 4) * 4 = 208.
    for (int i = 0; i < 4; ++i) pixels[static_cast<std::size_t>((row * 16 + column) * 4 + i)] = rgba[i];
  };
  for (int row = 3; row <= 12; ++row) {
    for (int column = 3; column <= 12; ++column) {
      const bool border = row == 3 || row == 12 || column == 3 || column == 12;
      put(row, column,
          border ? std::array<std::uint8_t, 4>{33, 48, 161, 255} : std::array<std::uint8_t, 4>{15, 23, 42, 255});
    }
  }
  // The blocks cover rows and columns 5 to 6 and 8 to 9, which leaves row and column 7 free for
  // the cross.
  for (int top : {5, 8}) {
    for (int left : {5, 8}) {
      for (int row = top; row < top + 2; ++row) {
        for (int column = left; column < left + 2; ++column) put(row, column, {68, 100, 244, 255});
      }
    }
  }
  // Every second pixel along row 7 and column 7; 7 itself is not in the list, so the centre stays
  // dark.
  for (int i : {4, 6, 8, 10}) {
    put(7, i, {29, 39, 58, 255});
    put(i, 7, {29, 39, 58, 255});
  }
  return pixels;
}

// The context's icon is a span over this array, so it must have static storage.
constexpr auto kIcon = make_icon();

}  // namespace

AppContext build_app_context(FrontendAssets assets, std::vector<std::filesystem::path> file_roots) {
  PermissionCatalogue catalogue = build_permission_catalogue();
  // Must run before the catalogue is moved into the authority below.
  FrontendGrants grants = build_frontend_grants(catalogue);
  return AppContext{
      .product_name = "Folvane",
      .identifier = std::string(shell_identifier()),
      .window = {.label = "main",
                 .page = "index.html",
                 .title = "Folvane",
                 .width = 1280,
                 .height = 800,
                 .min_width = 1024,
                 .min_height = 640,
                 .maximized = true},
      .security = {.content_security_policy = kContentSecurityPolicy, .file_roots = std::move(file_roots)},
      .package = {.product_name = "Folvane",
                  .version = std::string(folv::core::kAppVersion),
                  .authors = kAuthors,
                  .description = kDescription,
                  .package_name = kPackageName},
      .icon = {.width = 16, .height = 16, .rgba = kIcon},
      .assets = assets,
      .permissions = std::make_shared<const PermissionAuthority>(std::move(catalogue), std::move(grants)),
  };
}

std::string_view package_version() { return folv::core::kAppVersion; }

// app_cache_dir uses this text as a folder name, so another value would send the app to a
// different, at first empty, cache folder.
std::string_view shell_identifier() { return "com.brenwick.folvane"; }

// The static is initialised on the first call, even with several threads calling, and the
// reference stays valid until the program's statics are destroyed.
const std::string& release_name() {
  static const std::string name = std::string(kPackageName) + "@" + std::string(folv::core::kAppVersion);
  return name;
}

}  // namespace folvane
