#include <algorithm>

#include "filters.hpp"

namespace folv::pdf::filters {
namespace {

// Hands each run of `input` to `put` (a literal's bytes, or a repeat's count and byte) up
// to the end-of-data mark, or until `put` answers false.
template <typename Put>
std::expected<void, StreamDecodeError> for_each_run(std::string_view input, Put put) {
  std::size_t at = 0;
  while (at < input.size()) {
    auto length = static_cast<unsigned char>(input[at++]);
    if (length == 128) break;
    if (length < 128) {
      std::size_t count = std::size_t{length} + 1;
      if (input.size() - at < count) {
        return std::unexpected(StreamDecodeError::malformed("RunLengthDecode: literal run is cut short"));
      }
      if (!put(input.substr(at, count), 0, '\0')) break;
      at += count;
    } else {
      if (at == input.size()) {
        return std::unexpected(StreamDecodeError::malformed("RunLengthDecode: repeat run without a byte"));
      }
      if (!put(std::string_view(), 257 - std::size_t{length}, input[at++])) break;
    }
  }
  return {};
}

}  // namespace

std::expected<std::uint64_t, StreamDecodeError> run_length_count(std::string_view input, std::uint64_t most) {
  std::uint64_t count = 0;
  auto walked = for_each_run(input, [&](std::string_view literal, std::size_t repeats, char) {
    count += literal.size() + repeats;
    return count <= most;
  });
  if (!walked) return std::unexpected(walked.error());
  return count;
}

std::expected<StepOutput, StreamDecodeError> run_length_decode(std::string_view input, std::uint64_t limit,
                                                               DecodeCharge& charge, bool keep_cut, bool copied) {
  // Counted first: a few bytes of runs can stand for gigabytes, which are refused before
  // any of them is held.
  auto count = run_length_count(input, counted_most(limit, charge, copied));
  if (!count) return std::unexpected(count.error());
  StepOutput output;
  auto room = make_counted_room(*count, limit, charge, keep_cut, copied, output);
  if (!room) return std::unexpected(room.error());
  if (!*room) return output;
  std::string& out = output.bytes;
  const std::size_t size = static_cast<std::size_t>(std::min(*count, limit));
  auto walked = for_each_run(input, [&](std::string_view literal, std::size_t repeats, char byte) {
    const std::size_t room_left = size - out.size();
    if (repeats == 0) {
      out.append(literal.substr(0, room_left));
    } else {
      out.append(std::min(repeats, room_left), byte);
    }
    return out.size() < size;
  });
  if (!walked) return std::unexpected(walked.error());
  return output;
}

}  // namespace folv::pdf::filters
