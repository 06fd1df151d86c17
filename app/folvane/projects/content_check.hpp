// The checks that both the save and the open apply to input files: that a recorded
// content hash has the form of a SHA-256 hash, and that a content matches it.
#pragma once

#include <expected>
#include <string_view>

#include "folvane/projects/persistence_error.hpp"

namespace folvane {

// 64 characters, each 0-9 or a-f.
bool is_sha256_hex(std::string_view text);

// HashMismatch {name, expected, the content's hash} unless the content's SHA-256 text is
// exactly `expected`.
std::expected<void, PersistenceError> verify_content_hash(std::string_view name, std::string_view expected,
                                                          std::string_view content);

}  // namespace folvane
