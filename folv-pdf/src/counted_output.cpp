#include <algorithm>

#include "filters.hpp"

namespace folv::pdf::filters {

std::uint64_t counted_most(std::uint64_t limit, const DecodeCharge& charge, bool copied) {
  const std::uint64_t left = charge.left();
  // Output its reader copies is held twice once the chain has ended, when what the charge
  // holds now (an earlier step's output) has made way for it.
  if (copied && left <= limit) return std::min(limit, (left + charge.held()) / 2);
  return std::min(limit, left);
}

std::expected<bool, StreamDecodeError> make_counted_room(std::uint64_t count, std::uint64_t limit, DecodeCharge& charge,
                                                         bool keep_cut, bool copied, StepOutput& output) {
  const std::uint64_t most = counted_most(limit, charge, copied);
  const bool past = count > most;
  // Past what the budget has left, or past a limit only the budget sets: the budget's error.
  if (past && (most < limit || limit >= charge.capacity())) {
    return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
  }
  output.exceeded = past;
  if (past && !keep_cut) return false;
  if (!charge.grow(output.bytes, static_cast<std::size_t>(std::min(count, limit)))) {
    return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
  }
  return true;
}

}  // namespace folv::pdf::filters
