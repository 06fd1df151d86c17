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

}  // namespace folv::project
