#include "counter.hpp"

#include <fmt/format.h>

#include "folv/core/log.hpp"

namespace folv::vdp {
namespace {

std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Steps `value` on to the next value off the blacklist, calling `skipped` for each one
// passed over. A run of blacklisted values is at most |blacklist| long unless the
// stepping goes round a cycle of blacklisted values only, so |blacklist| + 1 steps
// decide; returns whether a free value was reached.
template <typename Skipped>
bool step_past_blacklist(const CounterState& state, std::int64_t& value, Skipped skipped) {
  for (std::size_t i = 0; i <= state.blacklist.size(); ++i) {
    value = wrapping_add(value, state.step);
    if (!state.blacklist.contains(value)) return true;
    skipped(value);
  }
  return false;
}

}  // namespace

CounterState new_counter_state(const core::Counter& counter) {
  return CounterState{
      counter.name,  counter.prefix, counter.suffix,       {counter.blacklist.begin(), counter.blacklist.end()},
      counter.start, counter.step,   counter.leading_zeros};
}

std::string format_counter(const CounterState& state) {
  const std::string number = fmt::format("{}", state.value);
  std::string text = state.prefix;
  if (number.size() < state.leading_zeros) text.append(state.leading_zeros - number.size(), '0');
  text += number;
  text += state.suffix;
  return text;
}

void advance_counter(CounterState& state) {
  static const auto log = core::logger("folv_vdp::counter");
  step_past_blacklist(state, state.value, [&](std::int64_t skipped) {
    log->debug("Counter '{}': skipping blacklisted value {}", state.name, skipped);
  });
}

std::string next_counter_text(CounterState& state) {
  std::string text = format_counter(state);
  advance_counter(state);
  return text;
}

std::expected<std::vector<CounterState>, VdpError> new_counter_states(std::span<const core::Counter> counters) {
  std::vector<CounterState> states;
  states.reserve(counters.size());
  for (const core::Counter& counter : counters) {
    CounterState state = new_counter_state(counter);
    std::int64_t probe = state.value;
    if (!step_past_blacklist(state, probe, [](std::int64_t) {})) {
      return std::unexpected(
          VdpError::other(fmt::format("counter '{}' has no value outside its blacklist", counter.name)));
    }
    states.push_back(std::move(state));
  }
  return states;
}

}  // namespace folv::vdp
