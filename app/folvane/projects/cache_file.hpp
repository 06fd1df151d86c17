// Writing a file of an opened project into the content-addressed cache.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "folvane/projects/persistence_error.hpp"

namespace folvane {

// Puts `content`, whose SHA-256 text is `hash`, at `destination`: nothing is written when
// the file there already holds that content (it keeps its inode and times); otherwise
// the folders are created and the content goes through a uniquely named temporary file
// in the destination's folder and a rename. Failures are Write naming the destination.
std::expected<void, PersistenceError> write_cache_file(const std::filesystem::path& destination,
                                                       std::string_view content, std::string_view hash);

// Content handed over in pieces: calls the sink with each piece, in order, and stops when
// it answers false.
using CacheContent =
    std::function<std::expected<void, PersistenceError>(const std::function<bool(std::string_view)>& sink)>;

// The same for content that is streamed into the file, never held whole.
std::expected<void, PersistenceError> write_cache_file(const std::filesystem::path& destination,
                                                       const CacheContent& content, std::string_view hash);

}  // namespace folvane
