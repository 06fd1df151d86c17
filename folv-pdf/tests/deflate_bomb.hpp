// A zlib stream of gigabytes of one repeated byte, made in milliseconds: one mebibyte is
// deflated once, ending in a full flush, so that its compressed bytes are the same at
// every repeat, and the checksum of the whole is combined from the piece's.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace folv::pdf::testing {

inline std::string deflated_repeats(char byte, std::uint64_t mebibytes) {
  constexpr uInt kPiece = 1u << 20;
  const std::string piece(kPiece, byte);
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  auto deflate_piece = [&](const std::string& input, int flush) {
    std::string out(deflateBound(&zs, static_cast<uLong>(input.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, flush) == Z_STREAM_ERROR || zs.avail_in != 0) throw std::runtime_error("deflate");
    out.resize(out.size() - zs.avail_out);
    return out;
  };
  // The first piece's flush resets the window, so the second piece's bytes stand for
  // every later one.
  const std::string first = deflate_piece(piece, Z_FULL_FLUSH);
  const std::string repeat = deflate_piece(piece, Z_FULL_FLUSH);
  const std::string end = deflate_piece({}, Z_FINISH);
  deflateEnd(&zs);

  const uLong piece_adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(piece.data()), kPiece);
  uLong adler = adler32(0, nullptr, 0);
  std::string stream = "\x78\xda";
  stream.reserve(2 + first.size() + repeat.size() * mebibytes + end.size() + 4);
  for (std::uint64_t i = 0; i < mebibytes; ++i) {
    stream += i == 0 ? first : repeat;
    adler = adler32_combine(adler, piece_adler, kPiece);
  }
  stream += end;
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((adler >> shift) & 0xff);
  return stream;
}

}  // namespace folv::pdf::testing
