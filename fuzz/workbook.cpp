// A workbook data source read by the reader its extension picks (FOLV_FUZZ_EXTENSION:
// ".xlsx", ".ods", ".xls" or ".xlsb"); the first byte picks the header row.
#include "driver.hpp"
#include "folv/vdp/datasource.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  if (input.empty()) return;
  const std::uint32_t header_row = static_cast<unsigned char>(input[0]) % 4;
  (void)vdp::load_xlsx(scratch_file(input.substr(1), FOLV_FUZZ_EXTENSION).string(), std::nullopt, header_row);
}
