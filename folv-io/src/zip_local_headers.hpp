// Each entry's local header checked as the common readers check it: inside the file, with
// its signature, naming the entry as the central directory does. Its other fields (time,
// version, and the sizes and CRC-32 that a data descriptor may follow with) are not
// compared: reads take the sizes from the central directory and check the CRC-32 of
// what they read.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace folv::io {

// An entry's name as the reader's texts show it: quoted, at most 200 bytes of it.
std::string quoted_name(std::string_view name);

// `names` are the central directory's entry names in its order, as the archive library
// read them. The end record of the directory read must end the file: bytes after it are
// another archive or no part of this one. The failure is a text for "invalid Zip
// archive: {}".
std::expected<void, std::string> check_local_headers(int fd, std::uint64_t file_size,
                                                     const std::vector<std::string>& names);

}  // namespace folv::io
