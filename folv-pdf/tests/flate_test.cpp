/*
 * Streams written piece by piece must decode to exactly the bytes put in, whatever sizes the
 * pieces have. Each test feeds a writer with growing pieces, collects the compressed bytes and
 * decodes them with the library's own filter, and for the threaded writer with zlib too.
 * ParallelZlibWriter hands out output while input still arrives, so its tests append what take()
 * gives in order and add the rest from finish() last. Data that stop inside a PNG row must be
 * refused.
 */
#include "folv/pdf/flate.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include "folv/pdf/parallel_zlib.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::pdf {
namespace {

// Decodes through the library's filter with both limits at 64 MiB. A failure comes back as text,
// so a comparison with the expected bytes fails and shows the message.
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
  // Pieces of 1, 4, 13, 40, 121 bytes and so on; `at` moves by the old length before the next is
  // computed, and substr cuts the last piece at the end of the data.
  for (std::size_t at = 0, piece = 1; at < whole.size(); at += piece, piece = piece * 3 + 1) {
    ASSERT_TRUE(writer->write(std::string_view(whole).substr(at, piece)));
  }
  auto compressed = std::move(*writer).finish();
  ASSERT_TRUE(compressed);
  EXPECT_EQ(inflated(*compressed), whole);
  // Equal bytes, not just equal content: where the input was cut must leave no trace in the
  // output.
  EXPECT_EQ(*compressed, flate_encode(whole).value());

  // Finishing without a single write must still give a valid stream, one that decodes to nothing.
  auto empty = ZlibWriter::create();
  ASSERT_TRUE(empty);
  EXPECT_EQ(inflated(std::move(*empty).finish().value()), "");
}

// zlib's own reading, which checks the Adler-32 trailer too.
std::string uncompressed(std::string_view data, std::size_t size) {
  // One byte more than expected, so a stream that decodes to one byte too many comes back longer
  // and fails the comparison, and size 0 still has a buffer.
  std::string out(size + 1, '\0');
  // Goes in as the room available and comes out as the number of bytes decoded.
  uLongf length = out.size();
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
  if (status != Z_OK) return "error: " + std::string(zError(status));
  out.resize(length);
  return out;
}

TEST(ParallelZlibWriter, PiecesOnThreadsMakeOneStreamOfTheirConcatenation) {
  constexpr std::size_t kPiece = ParallelZlibWriter::kPiece;
  std::string noise;
  // The i / 1000 term shifts the values by one every 1000 bytes, so the data are not one plain
  // cycle of 251 bytes.
  for (std::size_t i = 0; i < 3 * kPiece + 12345; ++i) noise += static_cast<char>((i * 7919 + i / 1000) % 251);
  // The sizes sit around the piece boundary: nothing, less than a piece, exactly one, one byte
  // over, and three full pieces with a remainder.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, kPiece, kPiece + 1, noise.size()}) {
    for (const unsigned threads : {1u, 3u}) {
      const std::string_view whole = std::string_view(noise).substr(0, size);
      auto writer = ParallelZlibWriter::create(1, threads);
      ASSERT_TRUE(writer);
      std::string compressed;
      for (std::size_t at = 0, piece = 1; at < whole.size(); at += piece, piece = piece * 5 + 1) {
        ASSERT_TRUE(writer->write(whole.substr(at, piece)));
        // Output is taken as soon as some is pending. What finish() returns is then only the part
        // not yet taken, so it has to be appended after everything taken here.
        if (writer->pending() > 0) compressed += writer->take();
      }
      compressed += std::move(*writer).finish().value();
      EXPECT_EQ(uncompressed(compressed, size), whole) << size << " " << threads;
      EXPECT_EQ(inflated(compressed), whole) << size << " " << threads;
    }
  }
}

// Rows filtered on the threads decode through /Predictor 15 to the rows written, whatever
// the rows' width, how many fit a piece, and the picture; smooth pictures come out smaller,
// and no picture much larger.
TEST(ParallelZlibWriter, PngRowsDecodeThroughThePredictorToTheSamplesWritten) {
  struct Case {
    std::string name;
    std::size_t columns, colors, rows;
    std::uint8_t (*sample)(std::size_t x, std::size_t y, std::size_t c);
    enum { Smaller, NoLarger, Any } size;  // beside the samples deflated unfiltered
  };
  const std::vector<Case> cases{
      {"gradients, CMYK", 700, 4, 300,
       [](std::size_t x, std::size_t y, std::size_t c) { return std::uint8_t((x * (c + 1) + y * 3) / 4); },
       Case::Smaller},
      {"grain over a gradient, RGB", 333, 3, 500,
       [](std::size_t x, std::size_t y, std::size_t c) {
         // A fixed hash of the position gives the same grain on every run. Its top four bits add 0
         // to 15, and the largest sum, 332 / 4 + 499 / 8 + 15 = 83 + 62 + 15 = 160, fits a byte
         // without wrapping.
         std::uint32_t h = static_cast<std::uint32_t>(x * 374761393u + y * 668265263u + c * 2246822519u);
         h = (h ^ (h >> 13)) * 1274126177u;
         return std::uint8_t(x / 4 + y / 8 + (h >> 28));
       },
       Case::NoLarger},
      {"one row a piece, grey", ParallelZlibWriter::kPiece + 3, 1, 5,
       [](std::size_t x, std::size_t y, std::size_t) { return std::uint8_t(x % 7 == 0 ? y : 255); }, Case::Any},
      {"one pixel", 1, 4, 1, [](std::size_t, std::size_t, std::size_t c) { return std::uint8_t(c * 60); }, Case::Any},
  };
  for (const Case& c : cases) {
    std::string samples;
    for (std::size_t y = 0; y < c.rows; ++y) {
      for (std::size_t x = 0; x < c.columns; ++x) {
        for (std::size_t k = 0; k < c.colors; ++k) samples.push_back(static_cast<char>(c.sample(x, y, k)));
      }
    }
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(c.name + " threads " + std::to_string(threads));
      // PngRows takes the bytes in a row and the bytes in a pixel; at one byte a sample, the CMYK
      // case gives 700 * 4 = 2800 and 4.
      auto writer = ParallelZlibWriter::create(6, threads, ParallelZlibWriter::PngRows{c.columns * c.colors, c.colors});
      ASSERT_TRUE(writer);
      std::string compressed;
      for (std::size_t at = 0, piece = 1; at < samples.size(); at += piece, piece = piece * 5 + 1) {
        ASSERT_TRUE(writer->write(std::string_view(samples).substr(at, piece)));
        if (writer->pending() > 0) compressed += writer->take();
      }
      compressed += std::move(*writer).finish().value();
      // zlib reads the stream whole, its Adler-32 trailer included.
      EXPECT_EQ(uncompressed(compressed, samples.size() + c.rows).size(), samples.size() + c.rows);
      DecodeParams params;
      // Each row carries its filter in a leading byte, which is why the stream inflates to c.rows
      // bytes more than the samples: 840000 + 300 for the CMYK case.
      params.predictor = 15;
      params.colors = static_cast<std::int64_t>(c.colors);
      params.columns = static_cast<std::int64_t>(c.columns);
      auto decoded =
          decode_filter(compressed, {{params, "FlateDecode"}}, {.last_limit = 1 << 28, .intermediate_limit = 1 << 28});
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_TRUE(std::string_view(decoded->bytes()) == samples);
      // A picture that prediction does not make smaller keeps its rows as they are.
      const std::size_t plain = flate_encode(samples, 6).value().size();
      if (c.size == Case::Smaller) EXPECT_LT(compressed.size(), plain);
      // The allowance is two percent, a filter byte for each row and 64 bytes: with 500 rows, a
      // plain size of 100000 allows 102564.
      if (c.size == Case::NoLarger) EXPECT_LE(compressed.size(), plain + plain / 50 + c.rows + 64);
    }
  }
  auto writer = ParallelZlibWriter::create(1, 1, ParallelZlibWriter::PngRows{8, 4});
  // Eleven bytes are one row of 8 and 3 bytes of the next. The write itself succeeds, as more
  // could follow; only finish() can tell that the row stays incomplete.
  ASSERT_TRUE(writer->write("abcdefghijk"));
  EXPECT_EQ(std::move(*writer).finish().error(), "the data end inside a row");
}

}  // namespace
}  // namespace folv::pdf
