/*
 * Maps a decoded request path to an embedded asset or to a local file, and picks a MIME type by
 * file extension. Paths with the file prefix go through canonicalisation and then a containment
 * test against the configured roots; other paths are looked up among the embedded assets. A
 * failure on either route ends as NotServed, never as an exception from the file system queries.
 */
#include "asset_resolver.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "folvane/files/path_text.hpp"

namespace folvane::platform {
namespace fs = std::filesystem;
namespace {

// Compares whole path components, so the root "/data/doc" does not contain "/data/docs/a.png".
// `file` must already be canonical; the root itself does not count as inside, and a root that
// cannot be resolved contains nothing.
bool inside(const fs::path& file, const fs::path& root) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return false;
  const auto [root_end, file_it] = std::ranges::mismatch(canonical_root, file);
  return root_end == canonical_root.end() && file_it != file.end();
}

}  // namespace

AppResource resolve_app_resource(const AppContext& context, std::string_view path) {
  if (path.starts_with(kFilePrefix)) {
    if (has_nul_byte(path)) return NotServed{};
    // The prefix has 7 characters and 6 are cut, which keeps its last slash as the root:
    // "/@file/data/a.png" becomes "/data/a.png".
    const fs::path requested(std::string(path.substr(kFilePrefix.size() - 1)));
    std::error_code ec;
    // Links and ".." are resolved before the roots are checked, so the test sees where the file
    // really lies. A missing file sets `ec`.
    const fs::path file = fs::canonical(requested, ec);
    if (ec || !fs::is_regular_file(file, ec)) return NotServed{};
    const bool allowed =
        std::ranges::any_of(context.security.file_roots, [&](const fs::path& root) { return inside(file, root); });
    return allowed ? AppResource(file) : AppResource(NotServed{});
  }
  const std::string page = path.empty() || path == "/" ? "/" + context.window.page : std::string(path);
  if (const FrontendAsset* asset = context.assets.find(page)) return asset;
  return NotServed{};
}

std::string_view mime_for(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".pdf", "application/pdf"},
  }};
  std::string ext = file.extension().string();
  // The cast to unsigned char matters: std::tolower is undefined for negative values. "A.PNG" is
  // thus looked up as ".png".
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, mime] : kTypes) {
    if (ext == suffix) return mime;
  }
  return "application/octet-stream";
}

}  // namespace folvane::platform
