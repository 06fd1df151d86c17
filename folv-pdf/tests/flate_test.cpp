#include "folv/pdf/flate.hpp"

#include <gtest/gtest.h>

#include "folv/pdf/stream_decode.hpp"

namespace folv::pdf {
namespace {

std::string inflated(std::string_view data) {
  auto out = decode_filter(data, {{{}, "FlateDecode"}}, {.last_limit = 1 << 26, .intermediate_limit = 1 << 26});
  return out ? std::string(out->bytes()) : "error: " + out.error().message();
}

TEST(ZlibWriter, PiecesMakeOneStreamOfTheirConcatenation) {
  // More than the work buffer holds, compressible and not, in pieces of every size.
  std::string whole;
  for (int i = 0; i < 200000; ++i) whole += static_cast<char>((i * 7919) % 251);
  whole += std::string(100000, 'x');
  auto writer = ZlibWriter::create();
  ASSERT_TRUE(writer);
  for (std::size_t at = 0, piece = 1; at < whole.size(); at += piece, piece = piece * 3 + 1) {
    ASSERT_TRUE(writer->write(std::string_view(whole).substr(at, piece)));
  }
  auto compressed = std::move(*writer).finish();
  ASSERT_TRUE(compressed);
  EXPECT_EQ(inflated(*compressed), whole);
  EXPECT_EQ(*compressed, flate_encode(whole).value());

  auto empty = ZlibWriter::create();
  ASSERT_TRUE(empty);
  EXPECT_EQ(inflated(std::move(*empty).finish().value()), "");
}

}  // namespace
}  // namespace folv::pdf
