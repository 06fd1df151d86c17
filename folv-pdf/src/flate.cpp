#include "folv/pdf/flate.hpp"

#include <array>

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

struct ZlibWriter::State {
  z_stream stream{};
  std::array<Bytef, 32 * 1024> work{};
  std::string out;
  ~State() { deflateEnd(&stream); }
};

ZlibWriter::ZlibWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZlibWriter::ZlibWriter(ZlibWriter&&) noexcept = default;
ZlibWriter& ZlibWriter::operator=(ZlibWriter&&) noexcept = default;
ZlibWriter::~ZlibWriter() = default;

std::expected<ZlibWriter, std::string> ZlibWriter::create() {
  auto state = std::make_unique<State>();
  const int status = deflateInit(&state->stream, 6);
  if (status != Z_OK) {
    // deflateEnd on a stream whose set-up failed is harmless.
    return std::unexpected(std::string(zError(status)));
  }
  return ZlibWriter(std::move(state));
}

std::expected<void, std::string> ZlibWriter::deflate_all(std::string_view data, int flush) {
  z_stream& zs = state_->stream;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  for (;;) {
    zs.next_out = state_->work.data();
    zs.avail_out = static_cast<uInt>(state_->work.size());
    const int status = deflate(&zs, flush);
    if (status == Z_STREAM_ERROR) return std::unexpected(std::string(zError(status)));
    state_->out.append(reinterpret_cast<const char*>(state_->work.data()), state_->work.size() - zs.avail_out);
    if (flush == Z_FINISH ? status == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) return {};
    if (status == Z_BUF_ERROR && zs.avail_out != 0) return std::unexpected(std::string(zError(status)));
  }
}

std::expected<void, std::string> ZlibWriter::write(std::string_view data) {
  // zlib counts input in 32-bit units: very large pieces go in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  while (data.size() > kSlice) {
    if (auto done = deflate_all(data.substr(0, kSlice), Z_NO_FLUSH); !done) return done;
    data.remove_prefix(kSlice);
  }
  return deflate_all(data, Z_NO_FLUSH);
}

std::expected<std::string, std::string> ZlibWriter::finish() && {
  if (auto done = deflate_all({}, Z_FINISH); !done) return std::unexpected(done.error());
  return std::move(state_->out);
}

}  // namespace folv::pdf
