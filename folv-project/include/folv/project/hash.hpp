// The content hashes that name files inside a project archive and in the input cache:
// the full form is core::sha256_hex (64 lower-case hexadecimal digits), the short form
// its first 16 digits.
#pragma once

#include <string>
#include <string_view>

#include "folv/core/digest.hpp"

namespace folv::project {

using core::sha256_hex;

// The first 16 digits of sha256_hex(bytes).
std::string short_content_hash(std::string_view bytes);

inline constexpr std::size_t kShortHashLength = 16;

// The short form of a full hash: its first 16 digits, the whole text when it is
// shorter. An input's file lies in an archive as "inputs/{short form}.{extension}".
inline std::string_view short_hash(std::string_view hash) { return hash.substr(0, kShortHashLength); }

}  // namespace folv::project
