// The most a delimited-text or JSON data source may hold, so that a hostile file is
// refused with an error naming the limit instead of filling memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace folv::vdp {

struct TextSourceLimits {
  std::uint64_t file_bytes = std::uint64_t{256} << 20;  // the whole file
  std::size_t record_bytes = std::size_t{16} << 20;     // one CSV record, its line breaks and quotes included
  std::size_t field_bytes = std::size_t{1} << 20;       // one CSV field as read, one JSON cell value as written

  // "256 MiB" for whole mebibytes, else "{n} bytes".
  static std::string describe(std::uint64_t bytes);
};

}  // namespace folv::vdp
