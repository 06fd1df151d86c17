/*
 * Converts a path's native bytes to UTF-8 text, lossily.
 */
#include "folvane/path_text.hpp"

#include <folv/core/text.hpp>

namespace folvane {

std::string path_text(const std::filesystem::path& path) { return folv::core::text::utf8_lossy(path.native()); }

}  // namespace folvane
