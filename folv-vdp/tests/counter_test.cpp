/*
 * Checks the serial texts that counters give to successive records, and the refusal of counters
 * that could not give any. Settings become a state, and each call for the next text returns the
 * current value and moves the state on, so results depend on the order of calls. The cases cover
 * padding, wrap-around at the int64 limits, blacklisted values, the log events for skips, and the
 * check made when states are built for a whole list of settings.
 */
#include "counter.hpp"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"

namespace folv::vdp {
namespace {

using core::Counter;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Every counter built here is named "c", the name the expected log lines contain; tests that need
// another name overwrite it.
Counter counter(std::int64_t start, std::int64_t step, std::vector<std::int64_t> blacklist = {},
                std::uint8_t leading_zeros = 0, std::string prefix = "", std::string suffix = "") {
  return Counter{"c", start, step, leading_zeros, std::move(prefix), std::move(suffix), std::move(blacklist), false};
}

std::vector<std::string> counter_texts(const Counter& settings, std::size_t count) {
  CounterState state = new_counter_state(settings);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(next_counter_text(state));
  return out;
}

// From 7 by 5 with 12 and 17 blacklisted, the steps are 7, 12, 17, 22, 27, and the two in the
// middle drop out. Padding fills to the width with zeros in front of the sign, so -5 at width 4 is
// "00-5", and longer numbers are not cut. Past kMax the value wraps to kMin. With step kMin, 0
// goes to kMin and kMin + kMin wraps back to 0; as kMin is blacklisted, only 0 is left.
TEST(Counter, TextsOfSuccessiveRecords) {
  const struct {
    Counter settings;
    std::vector<std::string> texts;
  } cases[] = {
      {counter(1, 1, {}, 4), {"0001", "0002", "0003"}},
      {counter(7, 5, {12, 17}), {"7", "22", "27"}},
      {counter(13, 1, {13, 14}), {"13", "15", "16"}},  // the start value is never skipped
      {counter(-5, 1, {}, 4), {"00-5", "00-4", "00-3", "00-2", "00-1", "0000", "0001"}},
      {counter(12345, 1, {}, 3), {"12345"}},
      {counter(5, 0), {"5", "5", "5"}},
      {counter(5, 0, {6}), {"5", "5"}},
      {counter(2, -2), {"2", "0", "-2", "-4"}},
      {counter(kMax, 1), {"9223372036854775807", "-9223372036854775808", "-9223372036854775807"}},
      {counter(kMax - 1, 1, {kMax, kMin}), {"9223372036854775806", "-9223372036854775807"}},
      {counter(0, kMin, {kMin}), {"0", "0", "0"}},  // two values in a cycle, one of them free
      {counter(7, 1, {}, 4, "No. ", "/A"), {"No. 0007/A", "No. 0008/A"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counter_texts(c.settings, c.texts.size()), c.texts) << "start " << c.settings.start;
  }
}

TEST(Counter, EachSkippedValueIsOneDebugEvent) {
  core::testing::LogCapture log({"folv_vdp::counter"});
  counter_texts(counter(7, 5, {12, 17}), 3);
  EXPECT_THAT(log.lines(), ::testing::ElementsAre("Counter 'c': skipping blacklisted value 12",
                                                  "Counter 'c': skipping blacklisted value 17"));
}

TEST(Counter, StatesOfTheSettingsComeInTheirOrder) {
  Counter first = counter(1, 1);
  first.name = "first";
  Counter second = counter(10, 0);
  second.name = "second";
  // Unlike new_counter_state, this call checks the settings, so it returns an expected that must
  // be tested before use.
  auto states = new_counter_states(std::vector{first, second});
  ASSERT_TRUE(states.has_value());
  ASSERT_EQ(states->size(), 2u);
  EXPECT_EQ((*states)[0].name, "first");
  EXPECT_EQ(next_counter_text((*states)[1]), "10");
}

TEST(Counter, CounterWithoutAValueOffItsBlacklistIsRefused) {
  // The reachable values are {5}, {0, kMin} and {1}, all blacklisted. The last list repeats 1 and
  // adds an unreachable 2, so its length says nothing about how many reachable values it blocks.
  for (const Counter& hopeless : {counter(5, 0, {5}), counter(0, kMin, {0, kMin}), counter(1, 0, {1, 1, 2})}) {
    Counter named = hopeless;
    named.name = "serial";
    // A usable counter stands first, so the error has to name the one that fails and not simply
    // the first.
    auto states = new_counter_states(std::vector{counter(1, 1), named});
    ASSERT_FALSE(states.has_value()) << hopeless.start << " step " << hopeless.step;
    EXPECT_EQ(states.error().message(), "counter 'serial' has no value outside its blacklist");
  }
  // A state built without the check still stops.
  CounterState state = new_counter_state(counter(5, 0, {5}));
  // The start value comes out although it is blacklisted, and with step 0 there is no other value
  // to move to, so the search for the next one has to end without a find.
  EXPECT_EQ(next_counter_text(state), "5");
}

}  // namespace
}  // namespace folv::vdp
