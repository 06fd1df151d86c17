#include "flate.hpp"

#include <zlib.h>

namespace folv::pdf {

std::string flate_encode(std::string_view data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  // compress2 only fails for a bad level or a short buffer, neither possible here.
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

}  // namespace folv::pdf
