// Writing a file of an opened project into the content-addressed cache.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "folvane/projects/persistence_error.hpp"

namespace folvane {

// Puts `content`, whose SHA-256 text is `hash`, at `destination`: nothing is written when
// the file there already holds that content (it keeps its inode and times); otherwise
// the folders are created and the content goes through a uniquely named temporary file
// in the destination's folder and a rename. Failures are Write naming the destination.
std::expected<void, PersistenceError> write_cache_file(const std::filesystem::path& destination,
                                                       std::string_view content, std::string_view hash);

}  // namespace folvane
