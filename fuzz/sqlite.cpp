// The SQLite data source: the input is the database file, read by a query the first
// byte picks.
#include <array>

#include "driver.hpp"
#include "folv/vdp/datasource.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  if (input.empty()) return;
  static constexpr std::array<const char*, 4> kQueries = {"SELECT * FROM t", "SELECT * FROM sqlite_master",
                                                          "SELECT a, b FROM t ORDER BY a", "SELECT count(*) FROM t"};
  (void)vdp::load_sqlite(scratch_file(input.substr(1), ".sqlite").string(),
                         kQueries[static_cast<unsigned char>(input[0]) % kQueries.size()]);
}
