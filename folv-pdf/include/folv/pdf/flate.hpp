// Flate (zlib) compression of stream data.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace folv::pdf {

// A zlib stream of `data` at compression `level` (0 to 9), or the compressor's error
// text (it can fail only for want of memory).
std::expected<std::string, std::string> flate_encode(std::string_view data, int level = 6);

}  // namespace folv::pdf
