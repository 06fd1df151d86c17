#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "filters.hpp"

namespace folv::pdf::filters {
namespace {

constexpr std::size_t kFirstSize = 4096;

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

std::expected<StepOutput, StreamDecodeError> flate_decode(std::string_view input, std::uint64_t limit,
                                                          DecodeCharge& charge) {
  // An empty stream (/Length 0, as some writers store empty content) holds no data.
  if (input.empty()) return StepOutput{};
  Inflater inflater;
  int code = inflateInit(&inflater.stream);
  if (code != Z_OK) return std::unexpected(zlib_error(inflater.stream, code));
  inflater.open = true;
  z_stream& zs = inflater.stream;

  // Inflated straight into the output, which grows by doubling up to the limit; at the
  // limit one spare byte tells whether the stream holds more.
  StepOutput output;
  std::string& out = output.bytes;
  auto grow = [&](std::uint64_t size) {
    if (!charge.grow(out, static_cast<std::size_t>(size))) return false;
    out.resize(static_cast<std::size_t>(size));
    return true;
  };
  if (!grow(std::min<std::uint64_t>(limit, std::max(kFirstSize, input.size() * 4)))) {
    return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
  }
  std::size_t used = 0;
  auto next_in = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t remaining = input.size();
  for (;;) {
    unsigned char spare = 0;
    const bool full = used == out.size();
    auto offered = static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
    auto room = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT_MAX));
    zs.next_in = const_cast<unsigned char*>(next_in);
    zs.avail_in = offered;
    zs.next_out = full ? &spare : reinterpret_cast<unsigned char*>(out.data()) + used;
    zs.avail_out = full ? 1 : room;
    code = inflate(&zs, Z_NO_FLUSH);
    std::size_t consumed = offered - zs.avail_in;
    std::size_t produced = (full ? 1 : room) - zs.avail_out;
    next_in += consumed;
    remaining -= consumed;
    if (code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR) {
      return std::unexpected(zlib_error(zs, code));
    }
    if (full && produced > 0) {
      output.exceeded = true;
      return output;
    }
    used += produced;
    if (code == Z_STREAM_END) {
      out.resize(used);
      charge.shrink(out);
      return output;
    }
    if (consumed == 0 && produced == 0) {
      return std::unexpected(StreamDecodeError::malformed("FlateDecode: stream ends before its end marker"));
    }
    if (used == out.size() && out.size() < limit && !grow(std::min<std::uint64_t>(limit, out.size() * 2))) {
      return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
    }
  }
}

}  // namespace folv::pdf::filters
