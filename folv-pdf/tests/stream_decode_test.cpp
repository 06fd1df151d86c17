/*
 * Checks the decoding of PDF stream data from single filters up to whole streams. The helpers turn
 * each outcome into one string, either the decoded bytes or "error: " with the message, so that
 * tables of cases can hold successes and refusals side by side. Filter tests pass raw data and
 * parameters to decode_filter, while stream tests start from a dictionary whose filters and
 * parameters have to be read and resolved first. The later tests hold check_stream_decodes to the
 * results of decode_stream and read the parameter dictionary alone.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <fmt/format.h>

#include "folv/pdf/stream_decode.hpp"

namespace folv::pdf {
namespace {

// Compresses test input. compressBound gives the worst-case size, and compress2 then overwrites
// size with the length really used, so the buffer has to be cut down afterwards or it would end in
// stray zero bytes.
std::string zlib(std::string_view data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 6);
  out.resize(size);
  return out;
}

// Builds binary data from plain integers. The cast lets values above 127 be written as they are,
// and zero bytes are kept, which a string literal passed as a C string would lose.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

Object name(std::string_view n) { return Object::name(n); }
Object integer(std::int64_t v) { return Object::integer(v); }

// The outcome of decode_stream as one text: the bytes, or the error's display.
std::string decoded(const Document& document, Dictionary dict, std::string data) {
  auto result = decode_stream(document, Stream::make(std::move(dict), std::move(data), true));
  return result ? **result : "error: " + result.error().message();
}

// For dictionaries without references: they are resolved against an empty document, so any
// reference in them is missing.
std::string decoded(Dictionary dict, std::string data) { return decoded(Document(), std::move(dict), std::move(data)); }

// Runs one filter with the same limit for the last and for intermediate steps. Truncation is not
// asked for, so output past the limit comes back as an error text.
std::string filter(std::string_view name, std::string_view data, DecodeParams params = {},
                   std::uint64_t limit = kStreamDecodeLimit) {
  auto result =
      decode_filter(data, {FilterStep{params, std::string(name)}}, {.last_limit = limit, .intermediate_limit = limit});
  return result ? std::string(result->bytes()) : "error: " + result.error().message();
}

struct FilterCase {
  const char* filter;
  std::string input;
  // The decoded bytes, or the full error text as filter() returns it.
  std::string expected;
};

TEST(DecodeFilter, EachFilter) {
  // A lone hex digit counts as the high half of a byte: "4" gives 0x40. In ASCII85 "s8W-!" is
  // exactly 2^32 - 1, the largest group, and a final group of n characters gives n - 1 bytes, so
  // "!!" gives one and a single leftover character is an error. A run length byte up to 127 copies
  // that many plus one literals, 128 ends the data, and a higher one repeats the next byte 257
  // minus it times: 0xfe gives three.
  const FilterCase cases[] = {
      {"ASCIIHexDecode", "48 65\n6c6C6f>ignored", "Hello"},
      {"ASCIIHexDecode", "4", "\x40"},
      {"ASCIIHexDecode", "4g", "error: malformed stream data: ASCIIHexDecode: byte 0x67 is not a hex digit"},
      {"ASCII85Decode", "87cURD]i,\"Ebo80~>", "Hello World!"},
      {"ASCII85Decode", "z~>", std::string(4, '\0')},
      {"ASCII85Decode", "s8W-!", "\xff\xff\xff\xff"},
      {"ASCII85Decode", "!!", std::string(1, '\0')},
      {"ASCII85Decode", " 8 7\tc\r", "He"},
      {"ASCII85Decode", "!z", "error: malformed stream data: ASCII85Decode: byte 0x7a is not valid"},
      {"ASCII85Decode", "uuuuu", "error: malformed stream data: ASCII85Decode: group exceeds 2^32"},
      {"ASCII85Decode", "!!!!!!", "error: malformed stream data: ASCII85Decode: a final group of one character"},
      {"ASCII85Decode", "uu", "error: malformed stream data: ASCII85Decode: group exceeds 2^32"},
      {"RunLengthDecode", bytes({0xfe, 0x41}), "AAA"},
      {"RunLengthDecode", bytes({0x01, 'h', 'i', 0xff, '!', 0x80, 'x'}), "hi!!"},
      {"RunLengthDecode", bytes({0x02, 0x41, 0x42}),
       "error: malformed stream data: RunLengthDecode: literal run is cut short"},
      {"RunLengthDecode", bytes({0x00, 0x41, 0x81}),
       "error: malformed stream data: RunLengthDecode: repeat run without a byte"},
      {"FlateDecode", zlib("inflated") + "trailing junk", "inflated"},
      // An empty stream, as some writers store empty content.
      {"FlateDecode", "", ""},
      // Data cut before its end marker holds what inflated before the cut.
      {"FlateDecode", zlib("inflated").substr(0, 8), "infla"},
      // The abbreviations of inline images, which some writers use on streams too.
      {"Fl", zlib("inflated"), "inflated"},
      {"AHx", "4869>", "Hi"},
      {"A85", "87cURD]i,\"Ebo80~>", "Hello World!"},
      {"RL", bytes({0xfe, 0x41}), "AAA"},
      {"DCT", "x", "error: unsupported stream data: DCTDecode"},
      {"Flate", "x", "error: unsupported stream data: filter Flate"},
      {"DCTDecode", "x", "error: unsupported stream data: DCTDecode"},
      {"Crypt", "x", "error: unsupported stream data: Crypt"},
  };
  // The filter and input are printed on failure, since several rows share a filter name.
  for (const auto& c : cases) EXPECT_EQ(filter(c.filter, c.input), c.expected) << c.filter << " " << c.input;
}

TEST(DecodeFilter, FlateChecksumErrorsCarryTheDecoderText) {
  std::string data = zlib("checksum");
  // The last byte belongs to the checksum that closes a zlib stream. The compressed data before it
  // stays valid, so only the final comparison can fail.
  data.back() ^= 1;
  EXPECT_EQ(filter("FlateDecode", data), "error: malformed stream data: FlateDecode: incorrect data check");
}

// LZW codes of 9 bits, most significant bit first.
std::string pack_codes(std::initializer_list<unsigned> codes, unsigned width = 9) {
  // The buffer carries at most 7 bits from one code to the next. With 256 and 'a' at 9 bits, the
  // first code emits 0x80 and leaves one 0 bit; the second makes 10 bits, emits 0x18 and leaves
  // 01. Codes must fit the width, as nothing masks them.
  std::string out;
  std::uint32_t buffer = 0;
  unsigned bits = 0;
  for (unsigned code : codes) {
    buffer = (buffer << width) | code;
    bits += width;
    while (bits >= 8) {
      out += static_cast<char>(buffer >> (bits - 8));
      bits -= 8;
      // Drops the bits already written, so they cannot overflow the buffer as further codes are
      // shifted in.
      buffer &= (1u << bits) - 1;
    }
  }
  // The remaining bits go to the high end of the last byte, with zeros below them.
  if (bits > 0) out += static_cast<char>(buffer << (8 - bits));
  return out;
}

// Code 256 clears the table, 257 ends the data and new entries start at 258. In the second case
// 'a' is followed by 258 before that entry is complete, so it must mean the previous string plus
// its own first byte, "aa". After the clear comes 'b', giving "aaab".
TEST(DecodeFilter, Lzw) {
  // The example of the PDF reference: 45 45 45 45 45 65 45 45 45 66.
  std::string example = bytes({0x80, 0x0b, 0x60, 0x50, 0x22, 0x0c, 0x0c, 0x85, 0x01});
  EXPECT_EQ(filter("LZWDecode", example), bytes({45, 45, 45, 45, 45, 65, 45, 45, 45, 66}));
  // A code equal to the next free entry (the "KwKwK" case), then a clear code.
  EXPECT_EQ(filter("LZWDecode", pack_codes({256, 'a', 258, 256, 'b', 257})), "aaab");
  // The 6 padding bits are too few for another code, so the input runs out without 257.
  EXPECT_EQ(filter("LZWDecode", pack_codes({'a', 'b'})),
            "error: malformed stream data: LZWDecode: stream ends without an end code");
  // Only the next free entry, 258 here, may be used before it is complete; 300 lies beyond it.
  EXPECT_EQ(filter("LZWDecode", pack_codes({'a', 300, 257})),
            "error: malformed stream data: LZWDecode: code 300 is not in the table");
}

TEST(DecodeFilter, LzwEarlyChangeDecidesWhenCodesWiden) {
  std::vector<unsigned> codes;
  std::string expected;
  // The first literal has no predecessor and adds no entry. The other 253 fill 258 to 510, which
  // leaves the table one entry short of the last 9 bit code.
  for (unsigned i = 0; i < 254; ++i) {
    codes.push_back(i);
    expected += static_cast<char>(i);
  }
  // After 254 literals the next free code is 258 + 253 = 511.
  auto encode = [&](bool early) {
    std::string out;
    std::uint64_t buffer = 0;
    unsigned bits = 0;
    auto put = [&](unsigned code, unsigned width) {
      buffer = (buffer << width) | code;
      bits += width;
      while (bits >= 8) {
        out += static_cast<char>(buffer >> (bits - 8));
        bits -= 8;
        buffer &= (std::uint64_t{1} << bits) - 1;
      }
    };
    for (unsigned code : codes) put(code, 9);
    // With early change the 255th code is already 10 bits wide; without, the
    // codes widen only once entry 511 has been added.
    put('z', early ? 10 : 9);
    // Reading 'z' adds entry 511, so from here on both variants use 10 bits. A decoder that
    // widened at the wrong moment would misread 'z' or this end code.
    put(257, 10);
    if (bits > 0) out += static_cast<char>(buffer << (8 - bits));
    return out;
  };
  // The default is early change, so only the late variant needs parameters of its own.
  DecodeParams late;
  late.early_change = false;
  EXPECT_EQ(filter("LZWDecode", encode(true)), expected + "z");
  EXPECT_EQ(filter("LZWDecode", encode(false), late), expected + "z");
}

// PNG rows start with a byte naming their filter type, and TIFF rows have none. In the four-row
// case the average row adds half of left plus up, rounded down: over 11, 21, 31 it gives 0+11 to
// 5+1=6, 6+21 to 13+1=14 and 14+31 to 22+1=23. The Paeth row then picks the upper neighbour each
// time, giving 7, 15 and 24.
TEST(DecodeFilter, Predictors) {
  DecodeParams png;
  png.predictor = 12;
  // One color of 8 bits by default, so a row is 3 data bytes plus its type byte.
  png.columns = 3;
  auto flate_png = [&](std::string raw, DecodeParams params) { return filter("FlateDecode", zlib(raw), params); };
  // Type 1 adds the byte to the left. The type byte of the row decides, although predictor 12
  // nominally stands for Up.
  EXPECT_EQ(flate_png(bytes({1, 1, 1, 1, 1, 1, 1, 1}), png), bytes({1, 2, 3, 1, 2, 3}));
  // Up, average and Paeth rows over a first row of None.
  EXPECT_EQ(flate_png(bytes({0, 10, 20, 30, 2, 1, 1, 1, 3, 1, 1, 1, 4, 1, 1, 1}), png),
            bytes({10, 20, 30, 11, 21, 31, 6, 14, 23, 7, 15, 24}));
  EXPECT_EQ(flate_png(std::string(9, '\0'), png),
            "error: malformed stream data: FlateDecode: 9 bytes are not a whole number of 4 byte predictor rows");
  // Types 0 to 4 exist, so 5 is the first invalid one.
  EXPECT_EQ(flate_png(bytes({5, 0, 0, 0}), png),
            "error: malformed stream data: FlateDecode: PNG predictor row 0 has filter type 5");

  // Each sample is added to the same color of the pixel before it. With two colors, 1 2 3 4
  // becomes 1, 2, 1+3 and 2+4.
  DecodeParams tiff;
  tiff.predictor = 2;
  tiff.colors = 2;
  tiff.columns = 2;
  EXPECT_EQ(flate_png(bytes({1, 2, 3, 4}), tiff), bytes({1, 2, 4, 6}));
  // Samples of 16 bits are added as big-endian numbers, so the carry crosses bytes: 0x00ff + 1 is
  // 0x0100. A sum past 16 bits wraps, as 0xffff + 2 gives 1.
  tiff.bits_per_component = 16;
  tiff.colors = 1;
  EXPECT_EQ(flate_png(bytes({0x00, 0xff, 0x00, 0x01}), tiff), bytes({0x00, 0xff, 0x01, 0x00}));
  EXPECT_EQ(flate_png(bytes({0xff, 0xff, 0x00, 0x02}), tiff), bytes({0xff, 0xff, 0x00, 0x01}));
  // Samples of 4 bits wrap within their half byte: 1, f, 1, 2 becomes 1, 0, 1, 3, with no carry
  // into the neighbour.
  tiff.bits_per_component = 4;
  tiff.columns = 4;
  EXPECT_EQ(flate_png(bytes({0x1f, 0x12}), tiff), bytes({0x10, 0x13}));
  // With single bits the sum is modulo 2, so the leading 1 carries through all the zeros after it.
  tiff.bits_per_component = 1;
  tiff.columns = 8;
  EXPECT_EQ(flate_png(bytes({0b10000000}), tiff), bytes({0b11111111}));

  struct Refusal {
    DecodeParams params;
    const char* text;
  };
  DecodeParams base;
  base.predictor = 2;
  // Changes a copy of base, so each refusal has exactly the faults its row sets and none from the
  // row before.
  auto with = [&](auto change) {
    DecodeParams p = base;
    change(p);
    return p;
  };
  // The last row multiplies 2^40 colors by 2^40 columns, which no 64 bit integer can hold; it must
  // be reported and not wrap to a small row size.
  const Refusal refusals[] = {
      {with([](auto& p) { p.predictor = 3; }), "FlateDecode: unknown /Predictor 3"},
      {with([](auto& p) { p.colors = 0; }), "FlateDecode: /DecodeParms /Colors is 0"},
      {with([](auto& p) { p.columns = -5; }), "FlateDecode: /DecodeParms /Columns is -5"},
      {with([](auto& p) { p.bits_per_component = 3; }), "FlateDecode: /DecodeParms /BitsPerComponent is 3"},
      {with([](auto& p) {
         p.colors = std::int64_t{1} << 40;
         p.columns = std::int64_t{1} << 40;
       }),
       "FlateDecode: /DecodeParms row size overflows"},
  };
  // The data is empty, so these errors come from the parameters alone and not from a row that
  // fails to fit.
  for (const auto& r : refusals) {
    EXPECT_EQ(flate_png("", r.params), std::string("error: malformed stream data: ") + r.text);
  }
  // Without a predictor the parameters are not looked at.
  DecodeParams unchecked;
  unchecked.colors = 0;
  EXPECT_EQ(flate_png("abc", unchecked), "abc");
}

TEST(DecodeFilter, RowCheckAndTruncation) {
  DecodeParams png;
  png.predictor = 15;
  png.colors = 3;
  png.columns = 2;
  // Ten rows of 7 bytes: a type byte and 2 columns of 3 colors at 8 bits. Undoing the predictor
  // drops the type bytes and leaves 60.
  std::string data = zlib(std::string(7 * 10, '\0'));
  auto run = [&](DecodeLimits limits) {
    auto result = decode_filter(data, {FilterStep{png, "FlateDecode"}}, limits);
    return result ? std::to_string(result->bytes().size()) : result.error().text();
  };
  // The expected row size is compared without the type byte, so 6 is the match and 5 is refused.
  EXPECT_EQ(run({.check_row_bytes = true, .row_bytes = 5, .last_limit = 1000, .intermediate_limit = 1000}),
            "/DecodeParms describe rows of 6 bytes (3 colors x 2 columns x 8 bits), the image has 5");
  EXPECT_EQ(run({.check_row_bytes = true, .row_bytes = 6, .last_limit = 1000, .intermediate_limit = 1000}), "60");
  // Cut at 25 bytes: three whole rows of 7 survive.
  EXPECT_EQ(run({.last_limit = 25, .intermediate_limit = 1000, .truncate_last = true}), "18");
  // The same cut is an error once truncation is not allowed.
  EXPECT_EQ(run({.last_limit = 25, .intermediate_limit = 1000}), "decoded data exceeds the size limit");
}

TEST(DecodeFilter, LimitsStopEveryDecoder) {
  std::string big(300000, 'a');
  // Each input decodes to more than 50 bytes: 300000, 100, 800, 384 and, for LZW, 55. There each
  // code is the entry being completed, one 'a' longer than the last, so the lengths run from 1 to
  // 10.
  const std::pair<const char*, std::string> cases[] = {
      {"FlateDecode", zlib(big)},
      {"ASCIIHexDecode", std::string(200, 'a')},
      {"ASCII85Decode", std::string(200, 'z')},
      {"RunLengthDecode", bytes({0x81, 'a', 0x81, 'a', 0x81, 'a'})},
      {"LZWDecode", pack_codes({'a', 258, 259, 260, 261, 262, 263, 264, 265, 266, 257})},
  };
  // Every decoder has to refuse at the limit by default, and keep exactly 50 bytes when the last
  // step may be cut.
  for (const auto& [name, data] : cases) {
    EXPECT_EQ(filter(name, data, {}, 50), "error: malformed stream data: decoded data exceeds the size limit") << name;
    auto kept = decode_filter(data, {FilterStep{{}, name}},
                              {.last_limit = 50, .intermediate_limit = 50, .truncate_last = true});
    ASSERT_TRUE(kept) << name;
    EXPECT_EQ(kept->bytes().size(), 50u) << name;
  }
  // LZW data that stops without its end code once past the limit is cut there, as Flate's is.
  auto unended = decode_filter(pack_codes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), {FilterStep{{}, "LZWDecode"}},
                               {.last_limit = 4, .intermediate_limit = 4, .truncate_last = true});
  // Eight literals without an end code would otherwise be an error. The limit of 4 is passed
  // first, so the missing end is never reached.
  ASSERT_TRUE(unended) << unended.error().message();
  EXPECT_EQ(unended->bytes(), "abcd");
  // An intermediate step may not be cut even when the last may.
  auto chain = decode_filter(zlib(big), {FilterStep{{}, "FlateDecode"}, FilterStep{{}, "ASCIIHexDecode"}},
                             {.last_limit = 1 << 20, .intermediate_limit = 50, .truncate_last = true});
  // Flate is the first of two steps and inflates to 300000 bytes against an intermediate limit of
  // 50. Cutting there would silently feed the next filter partial input.
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().text(), "decoded data exceeds the size limit");
}

TEST(DecodeFilter, WithoutStepsHandsBackTheInput) {
  std::string input = "untouched";
  auto result = decode_filter(input, {}, {});
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->is_owned());
  // The result points at the caller's own bytes, so the input must outlive it.
  EXPECT_EQ(result->bytes().data(), input.data());
}

TEST(DecodeStream, FilterAndParameterChecks) {
  Dictionary empty_parms;
  // The data is always "stored", which is no zlib stream. An "incorrect header check" therefore
  // proves that the dictionary was accepted and Flate was reached, while the plain text coming
  // back means that no filter ran.
  const std::pair<Dictionary, std::string> cases[] = {
      {Dictionary{{"F", Object::string("external.bin")}}, "error: unsupported stream data: external stream"},
      {Dictionary{{"Filter", Object()}}, "stored"},
      {Dictionary{{"Filter", Array{}}}, "stored"},
      {Dictionary{{"Filter", Array{}}, {"DecodeParms", Array{}}}, "stored"},
      {Dictionary{{"DecodeParms", Dictionary{}}},
       "error: malformed stream data: /DecodeParms is a dictionary but there are 0 filters"},
      {Dictionary{{"Filter", Array{name("FlateDecode"), name("ASCIIHexDecode")}}, {"DecodeParms", Dictionary{}}},
       "error: malformed stream data: /DecodeParms is a dictionary but there are 2 filters"},
      // Entries beyond the filters are ignored, a filter without one has the defaults: the
      // data is decoded (and is no zlib stream).
      {Dictionary{{"Filter", name("FlateDecode")}, {"DecodeParms", Array{Object(Dictionary{}), integer(7)}}},
       "error: malformed stream data: FlateDecode: incorrect header check"},
      {Dictionary{{"Filter", Array{name("FlateDecode"), name("ASCIIHexDecode")}}, {"DecodeParms", Array{Object()}}},
       "error: malformed stream data: FlateDecode: incorrect header check"},
      {Dictionary{{"Filter", name("FlateDecode")}, {"DecodeParms", Array{integer(1)}}},
       "error: malformed stream data: /DecodeParms entry is a Integer, expected a dictionary or null"},
      {Dictionary{{"Filter", name("FlateDecode")}, {"DecodeParms", name("X")}},
       "error: malformed stream data: /DecodeParms is a Name, expected a dictionary or an array"},
      {Dictionary{{"Filter", Array{integer(1)}}},
       "error: malformed stream data: /Filter entry is a Integer, expected a name"},
      {Dictionary{{"Filter", Object::string("FlateDecode")}},
       "error: malformed stream data: /Filter is a String, expected a name"},
      {Dictionary{{"Filter", Object(ObjectId{8, 0})}},
       "error: malformed stream data: 8 0 R does not resolve: object (8, 0) is missing"},
      // The /Filter and /DecodeParms entries are read before any data.
      {Dictionary{{"Filter", name("Bogus")}, {"DecodeParms", name("X")}},
       "error: malformed stream data: /DecodeParms is a Name, expected a dictionary or an array"},
      // The steps run in order: the first step's failure wins over a later unknown name.
      {Dictionary{{"Filter", Array{name("FlateDecode"), name("Bogus")}}},
       "error: malformed stream data: FlateDecode: incorrect header check"},
      {Dictionary{{"Filter", Array{name("Bogus"), name("FlateDecode")}}},
       "error: unsupported stream data: filter Bogus"},
      {Dictionary{{"Filter", name("FlateDecode")}, {"DecodeParms", Dictionary{{"Columns", Object::real(4.0f)}}}},
       "error: malformed stream data: /DecodeParms /Columns is a Real, expected an integer"},
  };
  // The document is empty here, which is why the reference to object 8 is missing.
  for (const auto& [dict, expected] : cases) {
    EXPECT_EQ(decoded(dict, "stored"), expected) << to_pdf_syntax(Object(dict));
  }
}

TEST(DecodeStream, RunsChainsThroughReferences) {
  Document document;
  // Both the filter list and one name inside it are references, so resolving only the outer one
  // would leave the second filter without a name.
  document.set({1, 0}, Array{name("ASCIIHexDecode"), Object(ObjectId{2, 0})});
  document.set({2, 0}, name("FlateDecode"));
  std::string hex;
  // The unsigned type matters: compressed bytes above 127 would be negative as a signed char and
  // index before the digits.
  for (unsigned char c : zlib("chained")) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  EXPECT_EQ(decoded(document, Dictionary{{"Filter", Object(ObjectId{1, 0})}}, hex), "chained");
  // Abbreviated names on a stream, as inline images spell them.
  EXPECT_EQ(decoded(Dictionary{{"Filter", Array{name("AHx"), name("Fl")}}}, hex), "chained");
  EXPECT_EQ(
      decoded(Dictionary{{"Filter", name("FlateDecode")}, {"DecodeParms", Array{Object(Dictionary{})}}}, zlib("one")),
      "one");
  // 0xff cannot stand in UTF-8, so the message shows the three bytes of the replacement character
  // in its place.
  EXPECT_EQ(decoded(Dictionary{{"Filter", name("Fl\xff")}}, ""),
            "error: unsupported stream data: filter Fl\xef\xbf\xbd");

  // Without filters the stream's own bytes come back, not a copy.
  Stream stream = Stream::make({}, "shared", true);
  EXPECT_EQ(*decode_stream(document, stream), stream.data);
}

// The check that holds nothing refuses what decode_stream refuses, with its error.
TEST(CheckStreamDecodes, AgreesWithDecodeStream) {
  // Parameters for one color of 8 bits, so the row size follows from the columns alone.
  auto png = [](std::int64_t columns, std::int64_t predictor = 12) {
    return Dictionary{{"Filter", name("FlateDecode")},
                      {"DecodeParms", Dictionary{{"Predictor", integer(predictor)}, {"Columns", integer(columns)}}}};
  };
  // 300,000 rows of 3 bytes, so that rows cross the pieces inflated; one row's type bad.
  std::string rows;
  // The first byte runs through the five PNG row types, which mixes rows that need the one above
  // with rows that do not.
  for (int row = 0; row < 300000; ++row) rows += bytes({row % 5, 1, 2, 3});
  std::string bad_late = rows;
  // Rows take 4 bytes, so this is the type byte of row 299990. With only ten rows from there to
  // the end, the check has to go through nearly all the data to find it.
  bad_late[4 * 299990] = 7;
  std::string hex;
  for (unsigned char c : zlib("chained")) hex += fmt::format("{:02X}", c);
  // Covers accepted data, cut data and faults in the header, the rows, the parameters and the
  // filter name. The extra "x" makes the length 1,200,001, no multiple of 4, and the unknown
  // predictor 3 is tried with and without data.
  const std::pair<Dictionary, std::string> cases[] = {
      {Dictionary{{"Filter", name("FlateDecode")}}, zlib("plain")},
      {Dictionary{{"Filter", name("FlateDecode")}}, ""},
      {Dictionary{{"Filter", name("FlateDecode")}}, zlib(std::string(500000, 'x')).substr(0, 200)},
      {Dictionary{{"Filter", name("FlateDecode")}}, "not zlib"},
      {png(3), zlib(rows)},
      {png(3), zlib(bad_late)},
      {png(3), zlib(rows + "x")},
      {png(3, 2), zlib(rows)},
      {png(3, 3), zlib(rows)},
      {png(3, 3), ""},
      {Dictionary{{"Filter", Array{name("AHx"), name("Fl")}}}, hex},
      {Dictionary{{"Filter", Array{name("AHx"), name("Fl")}}}, "4g"},
      {Dictionary{{"Filter", Array{name("Fl"), name("AHx")}}}, zlib("4869>")},
      {Dictionary{{"Filter", name("LZWDecode")}}, pack_codes({'a', 'b', 257})},
      {Dictionary{{"Filter", name("Bogus")}}, "x"},
  };
  for (const auto& [dict, data] : cases) {
    const Stream stream = Stream::make(dict, data, true);
    const auto checked = check_stream_decodes(Document(), stream);
    const auto decoded = decode_stream(Document(), stream);
    // Stops the test on a mismatch, because reading error() from a result that holds a value is
    // undefined.
    ASSERT_EQ(checked.has_value(), decoded.has_value()) << to_pdf_syntax(Object(dict)) << " " << data.size();
    if (!decoded) {
      EXPECT_EQ(checked.error(), decoded.error()) << to_pdf_syntax(Object(dict));
    }
  }
}

TEST(ReadDecodeParms, DefaultsAndTyping) {
  Document document;
  // The target of the indirect /Columns below.
  document.set({9, 0}, integer(4));
  auto read = [&](Dictionary dict) { return read_decode_parms(document, dict); };
  EXPECT_EQ(*read({}), DecodeParams{});

  // Only 0 turns early change off. Other integers, even negative ones, mean true, and null leaves
  // the default.
  const std::pair<Object, bool> early_changes[] = {
      {integer(0), false}, {integer(2), true}, {integer(-1), true}, {Object(), true}};
  for (const auto& [value, expected] : early_changes) {
    EXPECT_EQ(read(Dictionary{{"EarlyChange", value}})->early_change, expected);
  }
  auto params = read(Dictionary{{"Colors", integer(0)},
                                {"Columns", Object(ObjectId{9, 0})},
                                {"ColorTransform", integer(0)},
                                {"Unknown", name("ignored")}});
  ASSERT_TRUE(params);
  // Zero colors are read without complaint; the range is checked only when a predictor uses the
  // value, as the predictor tests show.
  EXPECT_EQ(params->colors, 0);
  EXPECT_EQ(params->columns, 4);
  EXPECT_EQ(params->color_transform, 0);
  // Absent is kept apart from an explicit 0, so a caller can tell whether the key was given.
  EXPECT_FALSE(read({})->color_transform);

  // Every key is read, in order; the first failure wins.
  EXPECT_EQ(read(Dictionary{{"BitsPerComponent", name("B")}}).error().text(),
            "/DecodeParms /BitsPerComponent is a Name, expected an integer");
  // Both values have the wrong type, and /Predictor is reported although /Colors is listed first:
  // the order is that of the reader, not of the dictionary.
  EXPECT_EQ(read(Dictionary{{"Colors", name("C")}, {"Predictor", Object::real(12.0f)}}).error().text(),
            "/DecodeParms /Predictor is a Real, expected an integer");
  // A reference to a missing object is an error here and does not fall back to the default.
  EXPECT_EQ(read(Dictionary{{"Predictor", Object(ObjectId{5, 0})}}).error().text(),
            "5 0 R does not resolve: object (5, 0) is missing");
}

}  // namespace
}  // namespace folv::pdf
