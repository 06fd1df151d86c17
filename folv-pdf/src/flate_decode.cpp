#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "filters.hpp"

namespace folv::pdf::filters {
namespace {

constexpr std::size_t kRound = 64 * 1024;

struct Inflater {
  z_stream stream{};
  bool open = false;

  ~Inflater() {
    if (open) inflateEnd(&stream);
  }
};

StreamDecodeError zlib_error(const z_stream& stream, int code) {
  std::string text = stream.msg != nullptr ? stream.msg : zError(code);
  if (code == Z_NEED_DICT) text = "the stream needs a preset dictionary";
  return StreamDecodeError::malformed("FlateDecode: " + text);
}

}  // namespace

std::expected<StepOutput, StreamDecodeError> flate_decode(std::string_view input, std::uint64_t limit) {
  // An empty stream (/Length 0, as some writers store empty content) holds no data.
  if (input.empty()) return StepOutput{};
  Inflater inflater;
  int code = inflateInit(&inflater.stream);
  if (code != Z_OK) return std::unexpected(zlib_error(inflater.stream, code));
  inflater.open = true;
  z_stream& zs = inflater.stream;

  StepOutput output;
  auto round = std::make_unique_for_overwrite<unsigned char[]>(kRound);
  auto next_in = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t remaining = input.size();
  for (;;) {
    auto offered = static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
    zs.next_in = const_cast<unsigned char*>(next_in);
    zs.avail_in = offered;
    zs.next_out = round.get();
    zs.avail_out = kRound;
    code = inflate(&zs, Z_NO_FLUSH);
    std::size_t consumed = offered - zs.avail_in;
    std::size_t produced = kRound - zs.avail_out;
    next_in += consumed;
    remaining -= consumed;
    if (code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR) {
      return std::unexpected(zlib_error(zs, code));
    }
    std::string_view bytes(reinterpret_cast<const char*>(round.get()), produced);
    if (append_limited(output.bytes, bytes, limit)) {
      output.exceeded = true;
      return output;
    }
    if (code == Z_STREAM_END) return output;
    if (consumed == 0 && produced == 0) {
      return std::unexpected(StreamDecodeError::malformed("FlateDecode: stream ends before its end marker"));
    }
  }
}

}  // namespace folv::pdf::filters
