// The stream decoder: the first byte picks up to three filters and their parameters,
// the rest is the stored data.
#include <array>

#include "driver.hpp"
#include "folv/pdf/stream_decode.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  if (input.size() < 2) return;
  static constexpr std::array<std::string_view, 6> kNames = {"FlateDecode",    "LZWDecode",       "ASCII85Decode",
                                                             "ASCIIHexDecode", "RunLengthDecode", "DCTDecode"};
  const auto choice = static_cast<unsigned char>(input[0]);
  const auto parms = static_cast<unsigned char>(input[1]);
  std::vector<pdf::FilterStep> steps;
  for (unsigned count = choice % 4, shift = 2; count > 0; --count, shift += 2) {
    pdf::FilterStep step;
    step.name = std::string(kNames[(choice >> shift) % kNames.size()]);
    step.params.predictor = (parms & 1) != 0 ? 10 + parms % 6 : 1;
    step.params.colors = 1 + (parms >> 4) % 4;
    step.params.columns = 1 + parms % 7;
    step.params.bits_per_component = 1 << ((parms >> 2) % 5);
    step.params.early_change = (parms & 0x80) != 0;
    steps.push_back(std::move(step));
  }
  // Small limits, so that a bomb is refused quickly; the limit logic is the same.
  pdf::DecodeLimits limits{.last_limit = 1 << 20, .intermediate_limit = 1 << 20, .truncate_last = (parms & 0x40) != 0};
  (void)pdf::decode_filter(input.substr(2), steps, limits);
}
