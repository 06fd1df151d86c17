/*
 * Compresses bytes with zlib in two ways. flate_encode takes all its input at once and fills a
 * buffer sized up front for the worst case. ZlibWriter takes input piece by piece: write and
 * finish both run deflate_all, which gathers output in the State until take or finish hands it
 * out. The pieces taken, in order, followed by what finish returns make up one stream.
 */
#include "folv/pdf/flate.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <zlib.h>

#include "deflater.hpp"

namespace folv::pdf {

std::expected<std::string, std::string> flate_encode(std::string_view data, int level) {
  thread_local Deflater deflater;
  auto started = deflater.start(level);
  if (!started) return std::unexpected(started.error());
  z_stream& zs = **started;
  // This room never grows: if it ran out, deflate could make no progress and the loop would end
  // with an error status.
  std::string out(compressBound(static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  // zlib counts in 32-bit units: input and room are handed over in slices.
  constexpr std::size_t kSlice = std::numeric_limits<uInt>::max();
  std::size_t in_left = data.size();
  std::size_t out_left = out.size();
  int status = Z_OK;
  while (status == Z_OK) {
    if (zs.avail_out == 0) {
      zs.avail_out = static_cast<uInt>(std::min(out_left, kSlice));
      out_left -= zs.avail_out;
    }
    if (zs.avail_in == 0) {
      zs.avail_in = static_cast<uInt>(std::min(in_left, kSlice));
      in_left -= zs.avail_in;
    }
    // Z_FINISH goes along with the last slice. 5 GiB of input is handed over as 4294967295 bytes
    // without a flush, then 1073741825 with Z_FINISH; empty input starts with Z_FINISH.
    status = deflate(&zs, in_left != 0 ? Z_NO_FLUSH : Z_FINISH);
  }
  if (status != Z_STREAM_END) return std::unexpected(std::string(zError(status)));
  out.resize(static_cast<std::size_t>(zs.total_out));
  return out;
}

// Held by pointer because zlib's internal state points back to its z_stream, which must keep its
// address when the writer moves.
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

std::expected<ZlibWriter, std::string> ZlibWriter::create(int level) {
  auto state = std::make_unique<State>();
  const int status = deflateInit(&state->stream, level);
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
    // A window filled to the last byte may mean more output is waiting, so the loop goes round
    // again. If nothing was, that pass may give Z_BUF_ERROR with all input consumed, which is
    // success: this test must come before the next.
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

// Input that zlib still buffers does not count, so this can be 0 after a write.
std::size_t ZlibWriter::pending() const { return state_->out.size(); }

std::string ZlibWriter::take() { return std::exchange(state_->out, {}); }

std::expected<std::string, std::string> ZlibWriter::finish() && {
  if (auto done = deflate_all({}, Z_FINISH); !done) return std::unexpected(done.error());
  return std::move(state_->out);
}

}  // namespace folv::pdf
