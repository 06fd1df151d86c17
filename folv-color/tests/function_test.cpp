/*
 * Checks how PDF functions are parsed, evaluated, digested and charged against work limits. Most
 * tests write the objects as text, build a document whose first object is number 2, and compare a
 * dump, a list of outputs or an exact error message with the expected text. Parsing comes first
 * and yields the function that evaluation and digesting take. Two limits are exercised: a
 * FunctionCache bounds the values that all functions parsed through it may hold, and an
 * EvaluationBudget bounds the steps spent running them. Where a test depends on the amount left,
 * the order of calls on the shared cache or budget is part of the test.
 */
#include "functions/function.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "folv/core/text.hpp"
#include "functions/function_cache.hpp"
#include "functions/function_readers.hpp"
#include "pdf_objects.hpp"

namespace folv::color {
namespace {

using testing::document_of;
using testing::object_of;
using testing::stream_text;

// Object 2 of a document made of `objects`, parsed_function as a function: its dump or the error text.
std::string parsed_function(const std::vector<std::string>& objects) {
  // The zero passed to parse_function is the nesting level to start from, so object 2 counts as
  // the outermost function.
  const pdf::Document document = document_of(objects);
  auto function = parse_function(document, object_of(document, 2), 0);
  return function ? function_dump(*function) : function.error().message();
}

std::string hex_bytes(std::string_view hex) {
  std::string out;
  // Takes two digits at a time, so \"00FF\" gives two bytes. An odd last digit is dropped, and a
  // character that is not a hex digit can make std::stoi throw.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(FunctionParse, RefusesWhatEvaluationCouldNotUse) {
  // A valid calculator dictionary, so the cases built on it fail because of their filter or
  // program alone.
  const std::string calc = "/FunctionType 4 /Domain [0 1] /Range [0 1]";
  // Some cases also fix the order of the checks. Where object 3 is an empty dictionary, the
  // complaint is still about /Bounds or /Encode, so these are checked before the stitched
  // functions are parsed. A lone /C0 of three numbers fails because the default /C1 has one. The
  // function that lists itself in /Functions ends at the nesting limit instead of recursing
  // forever.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"<< /FunctionType 0 /Domain [0 1] >>"}, "malformed function: sampled function must be a stream"},
      {{"<< /FunctionType 1 /Domain [0 1] >>"}, "unsupported function: FunctionType 1"},
      {{"<< /FunctionType 5 /Domain [0 1] >>"}, "unsupported function: FunctionType 5"},
      {{"<< /FunctionType 2.5 /Domain [0 1] >>"}, "malformed function: /FunctionType is 2.5, expected an integer"},
      {{"<< /Domain [0 1] >>"}, "malformed function: missing /FunctionType"},
      {{"[1 2]"}, "malformed function: function is a Array, expected a dictionary or stream"},
      {{"<< /FunctionType 2 /N 1 >>"}, "malformed function: missing /Domain"},
      {{"<< /FunctionType 2 /Domain [0] /N 1 >>"},
       "malformed function: /Domain has 1 numbers, expected a non-empty even count"},
      {{"<< /FunctionType 2 /Domain [] /N 1 >>"},
       "malformed function: /Domain has 0 numbers, expected a non-empty even count"},
      {{"<< /FunctionType 2 /Domain [1 0] /N 1 >>"},
       "malformed function: /Domain has a pair with min greater than max"},
      {{"<< /FunctionType 2 /Domain [0 1] /Range (x) /N 1 >>"},
       "malformed function: /Range holds a String, expected an array"},
      {{"<< /FunctionType 2 /Domain [0 /a] /N 1 >>"}, "malformed function: /Domain holds a Name, expected a number"},
      {{"<< /FunctionType 4 /Domain [0 1] /Filter /Nonsense >>"},
       "malformed function: calculator function is missing /Range"},
      {{stream_text(calc + " /Filter /JBIG2Decode", "{ }")},
       "unsupported function: stream filter cannot be decoded: JBIG2Decode"},
      {{stream_text(calc, "{ 1 add")}, "malformed function: calculator program has an unclosed '{'"},
      {{"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>"},
       "malformed function: exponential function takes exactly one input"},
      {{"<< /FunctionType 2 /Domain [0 1] >>"}, "malformed function: missing /N"},
      {{"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] >>"},
       "malformed function: /C0 and /C1 must be non-empty and of equal length"},
      {{"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 1 1] /Range [0 1] >>"},
       "malformed function: /Range has 1 pairs but the function has 3 outputs"},
      {{"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >>"},
       "malformed function: missing or non-array /Functions"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>"},
       "malformed function: /Functions is empty"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Encode [0 1 0 1] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>"},
       "malformed function: missing /Bounds"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Bounds [] /Encode [0 1 0 1] >>", "<< >>"},
       "malformed function: /Bounds has 0 entries, expected 1"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Bounds [0.5] /Encode [0 1] >>", "<< >>"},
       "malformed function: /Encode has 2 numbers, expected 4"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Bounds [0.5] >>", "<< >>"},
       "malformed function: missing /Encode"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Bounds [1.5] /Encode [0 1 0 1] >>", "<< >>"},
       "malformed function: /Bounds must be non-decreasing and inside /Domain"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 4 0 R 4 0 R] /Bounds [0.2 0.5] /Encode [0 1 0 1 0 1] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>", "<< /FunctionType 9 /Domain [0 1] >>"},
       "unsupported function: FunctionType 9"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 4 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>", "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>"},
       "malformed function: stitched functions must take one input and share an output count"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R] /Bounds [] /Encode [0 1] >>"},
       "malformed function: function nesting is too deep or cyclic"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions 9 0 R /Bounds [] /Encode [0 1] >>"},
       "malformed function: cannot resolve reference: object (9, 0) is missing"},
  };
  // The first object's text is printed on a mismatch, since the messages alone do not tell which
  // case failed.
  for (const auto& [objects, expected] : cases) EXPECT_EQ(parsed_function(objects), expected) << objects[0];
}

TEST(FunctionParse, SampledTables) {
  // One input and one output. Each case that uses this head leaves out or spoils one of the
  // remaining entries, apart from the last, which is valid.
  const std::string head = "/FunctionType 0 /Domain [0 1] /Range [0 1] ";
  // Three samples of 12 bits take 36 bits, rounded up to 5 bytes, so 4 are too few. Three sizes of
  // 4294967296 multiply to 2 to the power 96, which does not fit in 64 bits, and must be refused
  // rather than wrap to a small count. With a one-input domain the same sizes fail earlier, on
  // their number. The last case shows the defaults: /Encode runs from 0 to size minus one, /Decode
  // equals /Range, and the largest 8-bit sample is 255.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 /Length 1 /Filter /JBIG2Decode >>\nstream\nx\nendstream"},
       "unsupported function: stream filter cannot be decoded: JBIG2Decode"},
      {{stream_text("/FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8", "ab")},
       "malformed function: sampled function is missing /Range"},
      {{stream_text(head + "/BitsPerSample 8", "ab")}, "malformed function: missing /Size"},
      {{stream_text(head + "/Size [0] /BitsPerSample 8", "ab")},
       "malformed function: /Size must hold one positive integer per input"},
      {{stream_text(head + "/Size [2.5] /BitsPerSample 8", "ab")},
       "malformed function: /Size must hold one positive integer per input"},
      {{stream_text(head + "/Size [2 2] /BitsPerSample 8", "ab")},
       "malformed function: /Size must hold one positive integer per input"},
      {{stream_text(head + "/Size [2]", "ab")}, "malformed function: missing /BitsPerSample"},
      {{stream_text(head + "/Size [2] /BitsPerSample 3", "ab")}, "unsupported function: BitsPerSample 3"},
      {{stream_text(head + "/Size [2] /BitsPerSample 8 /Order 2", "ab")}, "malformed function: /Order 2 is not 1 or 3"},
      {{stream_text(head + "/Size [2] /BitsPerSample 8 /Encode [0]", "ab")},
       "malformed function: /Encode must hold two numbers per input"},
      {{stream_text(head + "/Size [2] /BitsPerSample 8 /Decode [0 1 0 1]", "ab")},
       "malformed function: /Decode must hold two numbers per output"},
      {{stream_text(head + "/Size [3] /BitsPerSample 12", "abcd")},
       "malformed function: sample table needs 5 bytes but the stream has 4"},
      {{stream_text(head + "/Size [4294967296 4294967296 4294967296] /BitsPerSample 8", "ab")},
       "malformed function: /Size must hold one positive integer per input"},
      {{stream_text(
           "/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [4294967296 4294967296 4294967296] /BitsPerSample 8",
           "ab")},
       "malformed function: /Size describes more samples than can exist"},
      // 20000000 one-bit samples: refused before the table is allocated.
      {{stream_text(head + "/Size [20000000] /BitsPerSample 1", "ab")},
       "malformed function: sampled function has 20000000 samples, more than the limit of 16777216"},
      {{stream_text(head + "/Size [2] /BitsPerSample 8 /Order 3", hex_bytes("00FF"))},
       "PdfFunction { domain: [(0.0, 1.0)], range: Some([(0.0, 1.0)]), n_out: 1, kind: Sampled { size: [2], encode: "
       "[(0.0, 1.0)], decode: [(0.0, 1.0)], max: 255.0, samples: [0.0, 255.0] } }"},
  };
  for (const auto& [objects, expected] : cases) EXPECT_EQ(parsed_function(objects), expected) << objects[0];

  // Interpolating between samples can touch two per input, so 17 inputs could need 131072 lookups
  // for one result. The empty /Size would be an error too, so the number of inputs has to be
  // checked before it.
  std::string seventeen = "/FunctionType 0 /Domain [";
  for (int i = 0; i < 17; ++i) seventeen += "0 1 ";
  EXPECT_EQ(parsed_function({stream_text(seventeen + "] /Range [0 1] /Size [] /BitsPerSample 8", "")}),
            "unsupported function: sampled function with 17 inputs");
}

TEST(FunctionParse, FunctionArrays) {
  const auto array = [](const std::vector<std::string>& objects) {
    const pdf::Document document = document_of(objects);
    auto function = parse_function_array(document, object_of(document, 2));
    // Shows the combined output count and whether the combined function has a range.
    return function ? fmt::format("{} {}", function->n_out, function->range.has_value()) : function.error().message();
  };
  // With /C0 and /C1 left out the function has a single output, as each member of a function array
  // must.
  const std::string one = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
  EXPECT_EQ(array({"[3 0 R 3 0 R 3 0 R]", one}), "3 false");
  EXPECT_EQ(array({"[3 0 R 4 0 R]", one, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 1 1] >>"}),
            "malformed function: function array members must share their inputs and have one output each");
  // The second member has two outputs and the third is no function at all. The error is about the
  // third, so all members are parsed before their output counts are compared.
  EXPECT_EQ(array({"[3 0 R 4 0 R 5 0 R]", one, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>", "7"}),
            "malformed function: function is a Integer, expected a dictionary or stream");
  EXPECT_EQ(array({"[]"}), "malformed function: function array is empty");
  // A single function is not taken as an array of one.
  EXPECT_EQ(array({one}), "malformed function: function array is not an array");
}

// Evaluates object 2 of the document at `inputs`: the outputs or the error text.
std::string evaluated(const std::vector<std::string>& objects, std::vector<double> inputs) {
  const pdf::Document document = document_of(objects);
  auto function = parse_function(document, object_of(document, 2), 0);
  // Parse and evaluation errors come back as the same kind of text, so a case can expect either.
  if (!function) return function.error().message();
  EvaluationBudget budget;
  auto out = evaluate_function(*function, inputs, budget);
  if (!out) return out.error().message();
  std::string text;
  for (double v : *out) text += (text.empty() ? "" : " ") + core::text::display(v);
  return text;
}

TEST(FunctionEvaluate, EveryKind) {
  const double inf = std::numeric_limits<double>::infinity();
  // Sample 0 holds 0 and sample 1 holds 255, so the output equals the input within the domain.
  const std::string ramp =
      stream_text("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", hex_bytes("00FF"));
  // The samples are 0, 10, 20 and 30, with the first input varying fastest: input (1, 0) reads 10,
  // which decodes to 10 / 255 * 100. In the middle all four count equally, which gives 15 / 255 *
  // 100.
  const std::string grid = stream_text("/FunctionType 0 /Domain [0 1 0 1] /Range [0 100] /Size [2 2] /BitsPerSample 8",
                                       hex_bytes("000A141E"));
  // Every input is clipped to 0.5, and the domain has no width to divide by. The position is then
  // the first /Encode number, 1, and the sample there is 255, which decodes to 1.
  const std::string point = stream_text(
      "/FunctionType 0 /Domain [0.5 0.5] /Range [0 1] /Size [3] /BitsPerSample 8 /Encode [1 2]", hex_bytes("00FF80"));
  // The domain lets -1 through, so the power itself has to refuse a negative base with a
  // fractional exponent.
  const std::string sqrt_fn = "<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>";
  // An integer exponent accepts a negative base: -1 squared is 1, so the output is all of /C1,
  // 0.75.
  const std::string square = "<< /FunctionType 2 /Domain [-1 1] /N 2 /C0 [0.25] /C1 [0.75] >>";
  const std::string inverse = "<< /FunctionType 2 /Domain [0 1] /N -1 >>";
  // Zero to the power -1 is infinite. Clipping to /Range comes before the check for finite
  // results, so this variant gives 1 where the one without a range fails.
  const std::string inverse_ranged = "<< /FunctionType 2 /Domain [0 1] /N -1 /Range [0 1] >>";
  // An input equal to a bound belongs to the part after it: 0.5 goes to the second function at its
  // start and gives 0.75. Input 0.25 is stretched to 0.5 in the first function and gives 0.0625.
  const std::string stitched =
      "<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 4 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>";
  // This part ends at 0.125 and the next starts at 0.75, so the output at the bound shows which of
  // them was used.
  const std::string low = "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [0.125] >>";
  const std::string high = "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0.75] /C1 [1] >>";
  const std::string calc = stream_text("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 2 mul }");
  struct Case {
    std::vector<std::string> objects;
    std::vector<double> inputs;
    std::string expected;
  };
  // In the case with /Bounds [1] the second part covers only the point 1. Having no width, it uses
  // its first /Encode number, 0.25, and the result is 0.75 + 0.25 * 0.25 = 0.8125.
  const Case cases[] = {
      {{ramp}, {0.5}, "0.5"},
      {{ramp}, {1}, "1"},
      {{ramp}, {7}, "1"},  // clipped to the domain
      {{ramp}, {0, 1}, "function evaluation failed: function takes 1 inputs, got 2"},
      {{ramp}, {inf}, "function evaluation failed: input is not finite"},
      {{grid}, {0.5, 0.5}, fmt::format("{}", core::text::display((0 + 10 + 20 + 30) / 4.0 / 255 * 100))},
      {{grid}, {1, 0}, core::text::display(10 / 255.0 * 100)},
      {{point}, {0.9}, "1"},  // a single-point domain uses e0
      {{sqrt_fn}, {-1}, "function evaluation failed: non-integer exponent 0.5 with negative input -1"},
      {{square}, {-1}, "0.75"},
      {{inverse}, {0}, "function evaluation failed: result is not finite"},
      {{inverse_ranged}, {0}, "1"},
      {{stitched, low, high}, {0.5}, "0.75"},
      {{stitched, low, high}, {0.25}, "0.0625"},
      {{"<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 4 0 R] /Bounds [1] /Encode [0 1 0.25 1] >>", low, high},
       {1},
       "0.8125"},
      {{calc}, {0.25}, "0.5"},
      {{calc}, {0.75}, "1"},  // clipped to the range
  };
  for (const Case& c : cases) EXPECT_EQ(evaluated(c.objects, c.inputs), c.expected) << c.objects[0];
}

TEST(FunctionReaders, PairsIntegersAndSamples) {
  using function::min_max_pairs;
  // The second pair is [1 1]: a minimum equal to the maximum is allowed.
  EXPECT_TRUE(min_max_pairs(std::vector<double>{0, 1, 1, 1}, "Domain"));
  const pdf::Document document =
      document_of({"<< /A 3.0 /B 9000000000000000 /C 9000000000000001 /D 1.5 /E 10000000000000000 >>"});
  const pdf::Dictionary& dict = *object_of(document, 2).as_dictionary();
  // A real number with no fraction counts as an integer.
  EXPECT_EQ(function::read_optional_integer(document, dict, "A").value(), 3);
  EXPECT_EQ(function::read_optional_integer(document, dict, "B").value(), 9000000000000000);
  // The largest value accepted is 9000000000000000. One more is refused, although a double could
  // still hold it exactly, since it lies below 2 to the power 53.
  EXPECT_FALSE(function::read_optional_integer(document, dict, "C"));
  EXPECT_EQ(function::read_optional_integer(document, dict, "D").error().message(),
            "malformed function: /D is 1.5, expected an integer");
  EXPECT_EQ(function::read_optional_integer(document, dict, "E").error().message(),
            "malformed function: /E is 10000000000000000, expected an integer");
  // A missing key is a success holding no value, so the caller decides whether the entry was
  // required.
  EXPECT_EQ(function::read_optional_integer(document, dict, "F").value(), std::nullopt);

  // Bits are taken from the high end of each byte: 0xA5 is 10100101 in binary.
  EXPECT_EQ(function::unpack_samples("\xA5", 1, 8), (std::vector<double>{1, 0, 1, 0, 0, 1, 0, 1}));
  // A sample may cross a byte boundary: the middle byte 0x34 gives its high half to the first
  // sample and its low half to the second.
  EXPECT_EQ(function::unpack_samples("\x12\x34\x56", 12, 2), (std::vector<double>{0x123, 0x456}));
  // The length is passed because the data starts with a zero byte, at which a plain literal would
  // end.
  EXPECT_EQ(function::unpack_samples(std::string("\x00\x01\x00\x02", 4), 16, 2), (std::vector<double>{1, 2}));
  // The largest 32-bit sample must be read as unsigned, or it would come out as -1.
  EXPECT_EQ(function::unpack_samples("\xFF\xFF\xFF\xFF", 32, 1), (std::vector<double>{4294967295.0}));
  EXPECT_EQ(function::default_encode(std::vector<std::uint64_t>{2, 3}), (std::vector<NumberPair>{{0, 1}, {0, 2}}));

  EXPECT_TRUE(bounds_non_decreasing(std::vector<double>{0.2, 0.2, 0.5}));
  EXPECT_FALSE(bounds_non_decreasing(std::vector<double>{0.5, 0.2}));
  // Each comparison with NaN is false, so a test that only looked for a decrease would let it
  // through.
  EXPECT_FALSE(bounds_non_decreasing(std::vector<double>{0.2, std::nan("")}));
  EXPECT_TRUE(bounds_non_decreasing(std::vector<double>{}));
}

// Each object of the chain is parsed and digested once, its function shared by every entry.
TEST(FunctionParse, AnObjectReferredToManyTimesIsParsedOnce) {
  const pdf::Document document = document_of(testing::stitched_chain(2));
  FunctionCache cache;
  auto function = parse_function(cache, document, object_of(document, 2), 0);
  ASSERT_TRUE(function) << function.error().message();
  // Going through std::get also checks that the outermost object of the chain was parsed as a
  // stitching function.
  const auto& parts = std::get<FunctionKind::Stitching>((*function)->kind.value).functions;
  EXPECT_EQ(parts.front(), parts.back());
  EXPECT_EQ(cache.digest(**function).size(), 64u);
  EXPECT_EQ(evaluate_function(**function, std::vector<double>{1}, cache.evaluation()).value(), std::vector<double>{1});
  // Reached through one more level, the ramp lies past the depth limit, as it would in a tree.
  std::vector<std::string> deeper = testing::stitched_chain(2);
  // Objects are numbered from 2 and the chain holds seventeen, so this one becomes object 19. It
  // wraps object 2 and adds one level above the whole chain.
  deeper.push_back("<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R] /Bounds [] /Encode [0 1] >>");
  const pdf::Document too_deep = document_of(deeper);
  // The cache was already filled from the shorter chain, and the error is still expected: a
  // function parsed earlier at an allowed depth must not hide the extra level.
  EXPECT_EQ(parse_function(cache, too_deep, object_of(too_deep, 19), 0).error().message(),
            "malformed function: function nesting is too deep or cyclic");
}

// One budget serves every function parsed through one cache, the document's: each object
// counts one and each number it holds one; a function parsed before costs nothing again.
TEST(FunctionParse, TheDocumentsFunctionWorkIsBounded) {
  // Each ramp costs 10: one for the object, two numbers in /Domain, three each in /C0 and /C1, and
  // /N.
  const auto ramp = [](std::string_view end) {
    return fmt::format("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 {}] /N 1 >>", end);
  };
  const pdf::Document document = document_of({ramp("1"), ramp("0.5"), ramp("0.25")});
  // Passing a reference instead of the resolved dictionary lets the parser see the object's
  // number, by which a repeat can be recognised.
  const auto reference = [](std::uint32_t number) { return pdf::Object(pdf::ObjectId{number, 0}); };
  // Exactly two ramps fit. Object 2 costs 10, its repeat nothing and object 3 another 10, so the
  // limit may be reached but not passed; object 4 then finds nothing left.
  FunctionCache cache(20);
  for (std::uint32_t number : {2, 2, 3}) EXPECT_TRUE(parse_function(cache, document, reference(number), 0));
  EXPECT_EQ(parse_function(cache, document, reference(4), 0).error().message(),
            "malformed function: the document's functions hold more than the limit of 20 values");
}

// `data` deflated, flushed to a byte boundary, then `tail` appended raw.
std::string deflated(std::string_view data, std::string_view tail = {}) {
  z_stream z{};
  deflateInit(&z, 9);
  // The spare 256 bytes leave room for the zlib header, the flush marker and the small growth of
  // data that does not compress, because deflate is called only once.
  std::string out(data.size() + 256, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH closes the stream with its checksum. Z_SYNC_FLUSH writes out all the data but leaves
  // the stream open, so an inflater goes on to read the tail as the next block.
  deflate(&z, tail.empty() ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out + std::string(tail);
}

// A function's stream counts against the budget as it decodes: a calculator program
// stops at what the budget still takes, a sample table at what the budget can pay for,
// whatever follows.
TEST(FunctionParse, AStreamIsDecodedNoFurtherThanItsFunctionUses) {
  // The program is valid and has no steps, only a megabyte of spaces that deflates to very little.
  // The error below therefore comes from the decoded length, not from the syntax.
  const std::string program = "{ " + std::string(1 << 20, ' ') + "}";
  const pdf::Document calculator =
      document_of({stream_text("/FunctionType 4 /Domain [0 1] /Range [0 1] /Filter /FlateDecode", deflated(program))});
  FunctionCache small(1000);
  EXPECT_EQ(parse_function(small, calculator, object_of(calculator, 2), 0).error().message(),
            "malformed function: the document's functions hold more than the limit of 1000 values");

  // The table's four bytes, then more than the budget pays for, then data that does not
  // inflate.
  const pdf::Document sampled = document_of(
      {stream_text("/FunctionType 0 /Domain [0 1 0 1] /Range [0 100] /Size [2 2] /BitsPerSample 8 /Filter /FlateDecode",
                   deflated(hex_bytes("000A141E") + std::string(8192, 'x'), "\xff\xff\xff\xff\xff\xff"))});
  // The limit is far below the 8192 filler bytes. Decoding up to the end of the stream would meet
  // the tail of 0xFF bytes, which start a block of a type that deflate reserves, and the parse
  // would not succeed.
  FunctionCache cache(1000);
  auto function = parse_function(cache, sampled, object_of(sampled, 2), 0);
  ASSERT_TRUE(function) << function.error().message();
  const auto& samples = std::get<FunctionKind::Sampled>((*function)->kind.value).samples;
  // The table is complete although the rest of the stream was never needed.
  EXPECT_EQ(samples, (std::vector<double>{0, 10, 20, 30}));
}

// Every evaluation spends the document's budget: a calculator step or a table lookup costs
// one, and a sampled input that sits on a sample needs no lookup of its upper neighbour.
TEST(FunctionEvaluate, EvaluationsSpendTheDocumentsBudget) {
  const std::string doubling = stream_text("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 2 mul }");
  const std::string grid = stream_text("/FunctionType 0 /Domain [0 1 0 1] /Range [0 100] /Size [2 2] /BitsPerSample 8",
                                       hex_bytes("000A141E"));
  const std::string stitched =
      "<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>";
  struct Case {
    std::vector<std::string> objects;
    std::vector<double> inputs;
    std::uint64_t work;
  };
  // Pushing 2 and multiplying are two steps. On the grid, (0, 1) sits on a sample, (0.5, 1) lies
  // between two and (0.5, 0.5) between four. Stitching adds no cost of its own, so the stitched
  // case pays just for the calculator it selects, and an exponential function is free.
  const Case cases[] = {
      {{doubling}, {0.25}, 2},
      {{grid}, {0, 1}, 1},
      {{grid}, {0.5, 1}, 2},
      {{grid}, {0.5, 0.5}, 4},
      {{stitched, doubling}, {0.75}, 2},
      {{"<< /FunctionType 2 /Domain [0 1] /N 2 >>"}, {0.5}, 0},
  };
  for (const Case& c : cases) {
    const pdf::Document document = document_of(c.objects);
    // A new cache for each case, so that the amount spent starts from zero.
    FunctionCache cache;
    auto function = parse_function(cache, document, object_of(document, 2), 0);
    ASSERT_TRUE(function) << function.error().message();
    ASSERT_TRUE(evaluate_function(**function, c.inputs, cache.evaluation()));
    EXPECT_EQ(cache.evaluation().spent(), c.work) << c.objects.front();
  }
  const pdf::Document document = document_of({doubling});
  auto function = parse_function(document, object_of(document, 2), 0).value();
  // Each run takes two steps, so two runs spend 4 of the 5 and the third would need 6.
  EvaluationBudget budget(5);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(evaluate_function(function, std::vector<double>{0.5}, budget));
  EXPECT_EQ(evaluate_function(function, std::vector<double>{0.5}, budget).error().message(),
            "malformed function: the document's functions take more than the limit of 5 steps to evaluate");
}

TEST(FunctionDigest, EqualFunctionsOnly) {
  // Objects 2 and 3 hold the same entries in a different order, and object 4 differs only in /C1.
  const pdf::Document document = document_of({"<< /FunctionType 2 /Domain [0 1] /N 1 /C1 [0.5] >>",
                                              "<< /N 1 /C1 [0.5] /Domain [0 1] /FunctionType 2 >>",
                                              "<< /FunctionType 2 /Domain [0 1] /N 1 /C1 [0.25] >>"});
  const auto digest = [&](std::uint32_t number) {
    return function_digest(parse_function(document, object_of(document, number), 0).value());
  };
  // The digest must follow from the parsed function, not from the order in which its dictionary
  // was written.
  EXPECT_EQ(digest(2), digest(3));
  EXPECT_NE(digest(2), digest(4));
  EXPECT_EQ(digest(2).size(), 64u);
}

}  // namespace
}  // namespace folv::color
