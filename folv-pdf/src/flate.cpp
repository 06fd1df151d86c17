#include "folv/pdf/flate.hpp"

#include <zlib.h>

namespace folv::pdf {

std::expected<std::string, std::string> flate_encode(std::string_view data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                               static_cast<uLong>(data.size()), level);
  if (status != Z_OK) return std::unexpected(std::string(zError(status)));
  out.resize(size);
  return out;
}

}  // namespace folv::pdf
