// Each entry's local header checked as the common readers check it: inside the file, with
// its signature, naming the entry as the central directory does. Its other fields (time,
// version, and the sizes and CRC-32 that a data descriptor may follow with) are not
// compared: reads take the sizes from the central directory and check the CRC-32 of
// what they read.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace folv::io {

// `names` are the central directory's entry names in its order, as the archive library
// read them. The failure is a text for "invalid Zip archive: {}".
std::expected<void, std::string> check_local_headers(int fd, std::uint64_t file_size,
                                                     const std::vector<std::string>& names);

}  // namespace folv::io
