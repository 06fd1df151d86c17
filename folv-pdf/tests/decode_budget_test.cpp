#include "folv/pdf/decode_budget.hpp"

#include <unistd.h>

#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "filter_bombs.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::pdf {
namespace {

// `size` zero bytes deflated twice, under [/FlateDecode /FlateDecode]: a few kilobytes.
Stream bomb(std::size_t size) {
  Dictionary dict;
  Array filters;
  filters.push_back(Object::name("FlateDecode"));
  filters.push_back(Object::name("FlateDecode"));
  dict.set("Filter", std::move(filters));
  return Stream::make(std::move(dict), *flate_encode(*flate_encode(std::string(size, '\0'))), true);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The decoded bytes of a document's streams count against its budget for as long as they
// live, beside what other readers of the export hold: a stream that would pass the budget
// fails with the budget's error, and every byte comes back.
TEST(DecodeBudget, DecodedDataCountsUntilItIsDropped) {
  auto budget = std::make_shared<DecodeBudget>(24 * kMiB);
  Document document;
  document.set_decode_budget(budget);
  const Stream stream = bomb(8 * kMiB);

  auto decoded = decode_stream(document, stream);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ((*decoded)->size(), 8 * kMiB);
  EXPECT_GT(budget->capacity() - budget->left(), 7 * kMiB);
  decoded->reset();
  EXPECT_EQ(budget->left(), budget->capacity());

  // Another reader holds most of the budget.
  ASSERT_TRUE(budget->take(18 * kMiB));
  auto refused = decode_stream(document, stream);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), StreamDecodeError::over_budget(24 * kMiB));
  EXPECT_EQ(refused.error().message(),
            "malformed stream data: decoded data exceeds the 24 MiB that one export's streams may hold at once");
  EXPECT_EQ(budget->left(), 6 * kMiB);
  budget->give_back(18 * kMiB);
}

// The check that a stream decodes holds nothing, but refuses as decoding it would a stream
// past what the budget has left, and leaves the budget as it was.
TEST(DecodeBudget, TheDecodeCheckCountsAgainstTheRoomLeft) {
  auto budget = std::make_shared<DecodeBudget>(24 * kMiB);
  Document document;
  document.set_decode_budget(budget);
  const Stream fits = bomb(8 * kMiB);
  const Stream past = bomb(30 * kMiB);
  EXPECT_TRUE(check_stream_decodes(document, fits));
  EXPECT_EQ(check_stream_decodes(document, past).error(), StreamDecodeError::over_budget(24 * kMiB));
  ASSERT_TRUE(budget->take(18 * kMiB));
  EXPECT_EQ(check_stream_decodes(document, fits).error(), StreamDecodeError::over_budget(24 * kMiB));
  EXPECT_EQ(decode_stream(document, fits).error(), StreamDecodeError::over_budget(24 * kMiB));
  budget->give_back(18 * kMiB);
  EXPECT_EQ(budget->left(), budget->capacity());
}

// Threads decoding the same bomb at once, each holding what it decoded until all are
// done, hold no more than the budget between them, and nothing stays charged.
TEST(DecodeBudget, ThreadsShareOneBudget) {
  constexpr int kThreads = 4;
  auto budget = std::make_shared<DecodeBudget>(24 * kMiB);
  const Stream stream = bomb(9 * kMiB);
  std::vector<std::expected<std::shared_ptr<const std::string>, StreamDecodeError>> results(kThreads, nullptr);
  {
    std::latch done(kThreads);
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] {
        Document document;
        document.set_decode_budget(budget);
        result = decode_stream(document, stream);
        done.arrive_and_wait();
      });
    }
  }
  int decoded = 0;
  for (const auto& result : results) {
    if (result) {
      ++decoded;
      EXPECT_EQ((*result)->size(), 9 * kMiB);
    } else {
      EXPECT_EQ(result.error(), StreamDecodeError::over_budget(24 * kMiB));
    }
  }
  EXPECT_LE(decoded, 2);
  results.clear();
  EXPECT_EQ(budget->left(), budget->capacity());
}

// Without a budget, a stream is bounded by the decoder's limit alone; the output grows to
// exactly the limit, not to twice the buffer it had, below and past the size from which
// a stream's output is counted before it is held.
TEST(DecodeBudget, ALimitedStreamGrowsToTheLimitExactly) {
  const std::pair<std::uint64_t, std::size_t> cases[] = {{6 * kMiB + 12345, 10 * kMiB}, {70 * kMiB + 12345, 90 * kMiB}};
  for (const auto& [limit, size] : cases) {
    auto charge = DecodeCharge(nullptr);
    const Stream stream = bomb(size);
    std::vector<FilterStep> steps = {{{}, "FlateDecode"}, {{}, "FlateDecode"}};
    auto cut = decode_filter(stream.bytes(), steps,
                             {.last_limit = limit, .intermediate_limit = limit, .truncate_last = true}, charge);
    ASSERT_TRUE(cut) << cut.error().message();
    const std::string bytes = std::move(*cut).take();
    EXPECT_EQ(bytes.size(), limit);
    EXPECT_LE(bytes.capacity(), limit + 1);
  }
}

// A large stream is held once, at its size: 90 MiB decode within a budget of 100, which
// growing by doubling (64 MiB, then 128) would pass; a bomb is refused with the budget's
// error, and every byte comes back.
TEST(DecodeBudget, ALargeStreamIsHeldOnceAtItsSize) {
  auto budget = std::make_shared<DecodeBudget>(100 * kMiB);
  Document document;
  document.set_decode_budget(budget);
  std::string expected(90 * kMiB, '\0');
  expected[77 * kMiB] = 'x';
  const Stream large = Stream::make(Dictionary{{"Filter", Object::name("FlateDecode")}}, *flate_encode(expected), true);
  auto decoded = decode_stream(document, large);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_TRUE(**decoded == expected);
  EXPECT_EQ(budget->capacity() - budget->left(), 90 * kMiB);
  decoded->reset();

  auto refused = decode_stream(document, bomb(150 * kMiB));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), StreamDecodeError::over_budget(100 * kMiB));
  EXPECT_EQ(budget->left(), budget->capacity());
}

// A stream its reader copies while holding it (a page's content joined) is held twice:
// counted past the size from which output is counted, it is refused with the budget's
// error unless the budget holds it twice over, and every byte comes back.
TEST(DecodeBudget, AStreamItsReaderCopiesMustFitTheBudgetTwice) {
  const std::pair<std::size_t, bool> cases[] = {{150 * kMiB, false}, {190 * kMiB, true}};
  const Stream stream = bomb(90 * kMiB);
  for (const auto& [capacity, fits] : cases) {
    auto budget = std::make_shared<DecodeBudget>(capacity);
    Document document;
    document.set_decode_budget(budget);
    DecodeLimits limits = stream_decode_limits(document);
    limits.copied = true;
    auto decoded = decode_stream(document, stream, limits);
    EXPECT_EQ(decoded.has_value(), fits) << capacity;
    if (decoded) {
      EXPECT_EQ((*decoded)->size(), 90 * kMiB);
    } else {
      EXPECT_EQ(decoded.error(), StreamDecodeError::over_budget(capacity));
    }
    decoded = nullptr;
    EXPECT_EQ(budget->left(), capacity);
  }
}

// RunLength and LZW bombs of 2 GiB, alone and behind Flate, end with the budget's error
// under an export's budget in a process that may take 1 GiB more: each decoder counts
// its output before it holds any, so the bytes a bomb stands for are never held. A
// decodable stream of each is held at its size, and every byte comes back.
TEST(DecodeBudget, RunLengthAndLzwCountBeforeTheyKeep) {
  std::uint64_t lzw_size = 0;
  const std::string run_length = testing::run_length_repeats(' ', std::uint64_t{2} << 30);
  const std::string lzw = testing::lzw_repeats(' ', std::uint64_t{2} << 30, lzw_size);
  auto stream = [](std::vector<std::string_view> filters, std::string data) {
    Array names;
    for (std::string_view filter : filters) names.push_back(Object::name(filter));
    return Stream::make(Dictionary{{"Filter", Object(std::move(names))}}, std::move(data), true);
  };
  const Stream bombs[] = {stream({"RunLengthDecode"}, run_length), stream({"LZWDecode"}, lzw),
                          stream({"FlateDecode", "RunLengthDecode"}, *flate_encode(run_length)),
                          stream({"FlateDecode", "LZWDecode"}, *flate_encode(lzw))};
  const auto work = [&] {
    testing::limit_address_space(std::uint64_t{1} << 30);
    auto budget = std::make_shared<DecodeBudget>(kExportDecodeBudget);
    Document document;
    document.set_decode_budget(budget);
    std::string report;
    for (const Stream& bomb : bombs) {
      auto decoded = decode_stream(document, bomb);
      report += decoded ? "decoded" : decoded.error().message();
      report += budget->left() == budget->capacity() ? "\n" : " (bytes left charged)\n";
    }
    return report;
  };
  const std::string refused =
      "malformed stream data: decoded data exceeds the 1536 MiB that one export's streams may hold at once\n";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(testing::exit_with_report(work), ::testing::ExitedWithCode(0),
              ::testing::Eq(refused + refused + refused + refused));

  auto budget = std::make_shared<DecodeBudget>(100 * kMiB);
  Document document;
  document.set_decode_budget(budget);
  for (const Stream& fits : {stream({"RunLengthDecode"}, testing::run_length_repeats('a', 90 * kMiB)),
                             stream({"LZWDecode"}, testing::lzw_repeats('a', 90 * kMiB, lzw_size))}) {
    auto decoded = decode_stream(document, fits);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_GE((*decoded)->size(), 90 * kMiB);
    EXPECT_EQ((*decoded)->find_first_not_of('a'), std::string::npos);
    EXPECT_EQ(budget->capacity() - budget->left(), (*decoded)->capacity());
    EXPECT_EQ(decoded_size(document, fits, 200 * kMiB), (*decoded)->size());
  }
  EXPECT_EQ(budget->left(), budget->capacity());
}

// The resident memory of this process.
std::uint64_t resident_bytes() {
  std::uint64_t size = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * static_cast<std::uint64_t>(::getpagesize());
}

// What decoded data held is given back to the system once the budget no longer holds it:
// the process is as large as before, whatever the allocator would have kept.
TEST(DecodeBudget, WhatWasHeldLeavesTheProcess) {
  auto budget = std::make_shared<DecodeBudget>(std::uint64_t{1} << 30);
  const std::uint64_t before = resident_bytes();
  {
    // Many pieces, as a decoder's and a join's buffers come and go.
    std::vector<std::shared_ptr<const std::string>> held;
    for (int i = 0; i < 48; ++i) {
      DecodeCharge charge(budget);
      std::string bytes;
      ASSERT_TRUE(charge.grow(bytes, 8 * kMiB));
      bytes.assign(8 * kMiB, 'x');
      held.push_back(std::move(charge).hand_on(std::move(bytes)));
    }
  }
  EXPECT_EQ(budget->left(), budget->capacity());
  EXPECT_LT(resident_bytes(), before + 50 * kMiB);
}

}  // namespace
}  // namespace folv::pdf
