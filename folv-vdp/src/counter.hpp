// Counters: each merged record receives the counter's next text, a running value with
// zero padding, a prefix and a suffix, stepping over the values of a blacklist.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "folv/core/vdp_config.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

// The running counter of one expansion; it does not refer back to its settings.
struct CounterState {
  std::string name;
  std::string prefix;
  std::string suffix;
  std::unordered_set<std::int64_t> blacklist;
  std::int64_t value = 0;  // the value of the next text
  std::int64_t step = 0;
  std::uint8_t leading_zeros = 0;
};

// A state at `start`; the blacklist does not apply to the start value.
CounterState new_counter_state(const core::Counter& counter);

// The prefix, the decimal value zero-padded to `leading_zeros` characters (a minus sign
// counts and stays behind the zeros: 00-5), the suffix.
std::string format_counter(const CounterState& state);

// Adds `step` (wrapping around at the 64-bit bounds) until the value is off the
// blacklist, logging each value it skips. It stops after |blacklist| + 1 additions,
// by which point the values have come round again if every one was blacklisted;
// new_counter_states refuses such counters, so the states it builds always get there.
void advance_counter(CounterState& state);

// format_counter, then advance_counter.
std::string next_counter_text(CounterState& state);

// One state per counter, in order; a counter whose stepping reaches no value outside
// its blacklist fails with "counter '{}' has no value outside its blacklist".
std::expected<std::vector<CounterState>, VdpError> new_counter_states(std::span<const core::Counter> counters);

}  // namespace folv::vdp
