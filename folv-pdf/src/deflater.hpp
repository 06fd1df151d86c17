// A deflate state kept for reuse, reset between streams: setting one up allocates and
// clears a few hundred KiB, which costs more than compressing a small stream.
#pragma once

#include <expected>
#include <string>

#include <zlib.h>

namespace folv::pdf {

class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }

  // The state reset for a new stream at `level`, with zlib's header and check when
  // `window_bits` is positive and as raw deflate blocks when it is negative; or the error
  // of setting it up.
  std::expected<z_stream*, std::string> start(int level, int window_bits = MAX_WBITS) {
    if (ready_ && level == level_ && window_bits == window_bits_) {
      deflateReset(&stream_);
      return &stream_;
    }
    if (ready_) deflateEnd(&stream_);
    stream_ = z_stream{};
    ready_ = false;
    if (const int status = deflateInit2(&stream_, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
        status != Z_OK) {
      deflateEnd(&stream_);
      return std::unexpected(std::string(zError(status)));
    }
    ready_ = true;
    level_ = level;
    window_bits_ = window_bits;
    return &stream_;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
  int level_ = 0;
  int window_bits_ = 0;
};

}  // namespace folv::pdf
