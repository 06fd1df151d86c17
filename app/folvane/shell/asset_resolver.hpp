// What a request under the app's origin names: an embedded asset, or a file in one of
// the folders the page may load from.
#pragma once

#include <filesystem>
#include <string_view>
#include <variant>

#include "folvane/platform/app_context.hpp"

namespace folvane::platform {

struct NotServed {};
using AppResource = std::variant<NotServed, const FrontendAsset*, std::filesystem::path>;

// `path` is the percent-decoded request path: "/" and "/index.html" are the page,
// "/@file/<absolute path>" a local file, which must resolve (symbolic links followed)
// to a regular file inside one of `security.file_roots`.
AppResource resolve_app_resource(const AppContext& context, std::string_view path);

// The prefix of local-file paths; the bridge's fileUrl writes it.
inline constexpr std::string_view kFilePrefix = "/@file/";

// The MIME type for a file name, by its extension.
std::string_view mime_for(const std::filesystem::path& file);

}  // namespace folvane::platform
