#include "folv/project/hash.hpp"

namespace folv::project {

std::string short_content_hash(std::string_view bytes) { return sha256_hex(bytes).substr(0, kShortHashLength); }

}  // namespace folv::project
