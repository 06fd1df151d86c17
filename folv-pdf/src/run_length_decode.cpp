#include "filters.hpp"

namespace folv::pdf::filters {

std::expected<StepOutput, StreamDecodeError> run_length_decode(std::string_view input, std::uint64_t limit) {
  StepOutput output;
  std::string& out = output.bytes;
  std::size_t at = 0;
  while (at < input.size() && out.size() <= limit) {
    auto length = static_cast<unsigned char>(input[at++]);
    if (length == 128) break;
    if (length < 128) {
      std::size_t count = std::size_t{length} + 1;
      if (input.size() - at < count) {
        return std::unexpected(StreamDecodeError::malformed("RunLengthDecode: literal run is cut short"));
      }
      out.append(input.substr(at, count));
      at += count;
    } else {
      if (at == input.size()) {
        return std::unexpected(StreamDecodeError::malformed("RunLengthDecode: repeat run without a byte"));
      }
      out.append(257 - std::size_t{length}, input[at++]);
    }
  }
  if (out.size() > limit) {
    out.resize(limit);
    output.exceeded = true;
  }
  return output;
}

}  // namespace folv::pdf::filters
