// Delimited-text data sources: the first byte picks the delimiter and whether the first
// record is a header, the rest is the file.
#include <array>

#include "driver.hpp"
#include "folv/vdp/datasource.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  if (input.empty()) return;
  static constexpr std::array<char, 4> kDelimiters = {',', ';', '\t', '|'};
  const auto choice = static_cast<unsigned char>(input[0]);
  (void)vdp::load_csv(scratch_file(input.substr(1), ".csv").string(), kDelimiters[choice % 4], (choice & 4) != 0);
}
