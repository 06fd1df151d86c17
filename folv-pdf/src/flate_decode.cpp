#include <zlib.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

#include "filters.hpp"

namespace folv::pdf::filters {
namespace {

constexpr std::size_t kFirstSize = 4096;
// Output past this size is counted before it is held: the buffer is then made once at
// its final size, so that a large stream never holds an old buffer and a new one of
// twice its size at once, and a bomb beyond the budget is refused holding no more than
// this.
constexpr std::uint64_t kCountedFrom = std::uint64_t{64} << 20;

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

// What a walk over the rest of a stream inflated: the bytes in all, and whether it met the
// stream's end marker.
struct Walked {
  std::uint64_t total = 0;
  bool ended = false;
};

// Inflates the rest of `zs`'s stream, from `next_in`, through a 64 KiB window, handing each
// piece to `piece` while the total stays within `most`; it stops past `most`, at the end
// marker, or where the data is cut. Damaged data fails the walk, or when `lenient` ends it
// with what inflated before the damage.
std::expected<Walked, StreamDecodeError> walk_rest(z_stream& zs, const unsigned char* next_in, std::size_t remaining,
                                                   std::uint64_t most, bool lenient,
                                                   const std::function<void(std::string_view)>& piece) {
  std::string scratch(std::size_t{64} << 10, '\0');
  Walked walked;
  for (;;) {
    auto offered = static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
    zs.next_in = const_cast<unsigned char*>(next_in);
    zs.avail_in = offered;
    zs.next_out = reinterpret_cast<unsigned char*>(scratch.data());
    zs.avail_out = static_cast<uInt>(scratch.size());
    const int code = inflate(&zs, Z_NO_FLUSH);
    const std::size_t consumed = offered - zs.avail_in;
    const std::size_t produced = scratch.size() - zs.avail_out;
    next_in += consumed;
    remaining -= consumed;
    walked.total += produced;
    if (lenient && (code == Z_NEED_DICT || code == Z_DATA_ERROR)) return walked;
    if (code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR) {
      return std::unexpected(zlib_error(zs, code));
    }
    walked.ended = code == Z_STREAM_END;
    if (walked.total > most) return walked;
    if (piece) piece(std::string_view(scratch.data(), produced));
    if (walked.ended || (consumed == 0 && produced == 0)) return walked;
  }
}

// How many bytes what is left of `source`'s stream inflates to, counted on a copy of its
// state that leaves `source` as it was; the count stops once it passes `most`. Damaged
// data fails the count, or when `lenient` ends it with what inflated before the damage.
std::expected<std::uint64_t, StreamDecodeError> count_rest(z_stream& source, const unsigned char* next_in,
                                                           std::size_t remaining, std::uint64_t most,
                                                           bool lenient = false, bool* ended = nullptr) {
  Inflater counter;
  if (int code = inflateCopy(&counter.stream, &source); code != Z_OK) return std::unexpected(zlib_error(source, code));
  counter.open = true;
  auto walked = walk_rest(counter.stream, next_in, remaining, most, lenient, nullptr);
  if (!walked) return std::unexpected(walked.error());
  if (ended != nullptr && walked->ended) *ended = true;
  return walked->total;
}

}  // namespace

std::expected<std::uint64_t, StreamDecodeError> flate_count(std::string_view input, std::uint64_t most) {
  if (input.empty()) return 0;
  Inflater inflater;
  if (int code = inflateInit(&inflater.stream); code != Z_OK) return std::unexpected(zlib_error(inflater.stream, code));
  inflater.open = true;
  auto counted = count_rest(inflater.stream, reinterpret_cast<const unsigned char*>(input.data()), input.size(), most,
                            true);
  if (!counted) return std::unexpected(counted.error());
  return *counted;
}

bool flate_is_cut(std::string_view input) {
  if (input.empty()) return false;
  Inflater inflater;
  if (inflateInit(&inflater.stream) != Z_OK) return false;
  inflater.open = true;
  bool ended = false;
  auto counted = count_rest(inflater.stream, reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                            kStreamDecodeLimit, false, &ended);
  // Data that is no Flate data at all, or damaged on the way, ends short of its marker too.
  if (!counted) return counted.error().kind() == StreamDecodeError::Kind::Malformed;
  return !ended && *counted <= kStreamDecodeLimit;
}

std::expected<StepOutput, StreamDecodeError> flate_decode(std::string_view input, std::uint64_t limit,
                                                          DecodeCharge& charge, bool keep_cut, bool copied) {
  // An empty stream (/Length 0, as some writers store empty content) holds no data.
  if (input.empty()) return StepOutput{};
  Inflater inflater;
  int code = inflateInit(&inflater.stream);
  if (code != Z_OK) return std::unexpected(zlib_error(inflater.stream, code));
  inflater.open = true;
  z_stream& zs = inflater.stream;

  // Inflated straight into the output, which grows by doubling up to the limit, and past
  // kCountedFrom at once to the limit or to what is counted; at its end one spare byte
  // tells whether the stream holds more.
  StepOutput output;
  std::string& out = output.bytes;
  auto grow = [&](std::uint64_t size) {
    if (!charge.grow(out, static_cast<std::size_t>(size))) return false;
    out.resize(static_cast<std::size_t>(size));
    return true;
  };
  if (!grow(std::min({limit, kCountedFrom, std::uint64_t{std::max(kFirstSize, input.size() * 4)}}))) {
    return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
  }
  std::size_t used = 0;
  bool counted = false;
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
    // Data cut before its end marker holds what inflated before the cut, as renderers
    // read it; the plan names the input whose reading recovered so.
    if (consumed == 0 && produced == 0) {
      out.resize(used);
      charge.shrink(out);
      return output;
    }
    if (used < out.size() || out.size() >= limit || counted) continue;
    const std::uint64_t doubled = std::min<std::uint64_t>(limit, out.size() * 2);
    if (doubled <= kCountedFrom) {
      if (!grow(doubled)) return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
      continue;
    }
    // A caller that keeps the output cut at its limit knows what it needs (an image its
    // samples): the buffer grows to the limit at once where the budget holds it.
    if (keep_cut && grow(limit)) continue;
    // Else the whole size is counted, what is held so far dropped and the stream inflated
    // again from its start into one buffer of that size; a stream past the limit is held
    // to the limit, where the spare byte tells it.
    const std::size_t held = out.capacity() > std::string().capacity() ? out.capacity() : 0;
    const std::uint64_t left = charge.left();
    std::uint64_t most = std::min(limit, left > limit ? limit : left + held);
    // Output its reader copies is held twice once the chain has ended, when all that the
    // charge holds now (this buffer, an earlier step's output) has made way for it: within
    // a budget, at most half of that room.
    if (copied && left <= limit) most = std::min(most, (left + charge.held()) / 2);
    auto rest = count_rest(zs, next_in, remaining, most - std::min<std::uint64_t>(most, used));
    if (!rest) return std::unexpected(rest.error());
    const bool past = used + *rest > most;
    if (past && (most < limit || limit >= charge.capacity())) {
      return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
    }
    std::string().swap(out);
    charge.release(held);
    if (past && !keep_cut) {
      output.exceeded = true;
      return output;
    }
    if (!grow(std::min<std::uint64_t>(limit, used + *rest))) {
      return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
    }
    if (code = inflateReset(&zs); code != Z_OK) return std::unexpected(zlib_error(zs, code));
    next_in = reinterpret_cast<const unsigned char*>(input.data());
    remaining = input.size();
    used = 0;
    counted = true;
  }
}

std::expected<bool, StreamDecodeError> flate_pieces(std::string_view input, std::uint64_t limit,
                                                    const std::function<void(std::string_view)>& piece) {
  if (input.empty()) return false;
  Inflater inflater;
  if (int code = inflateInit(&inflater.stream); code != Z_OK) return std::unexpected(zlib_error(inflater.stream, code));
  inflater.open = true;
  // Data cut before its end marker ends where it was cut, as flate_decode reads it.
  auto walked = walk_rest(inflater.stream, reinterpret_cast<const unsigned char*>(input.data()), input.size(), limit,
                          false, piece);
  if (!walked) return std::unexpected(walked.error());
  return walked->total > limit;
}

}  // namespace folv::pdf::filters
