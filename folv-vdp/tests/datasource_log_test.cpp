/*
 * Checks that the log of the data source loaders tells the path and the size of what was loaded
 * but leaks no data. One marker value is put into a CSV, a JSON and an XLSX file and into an SQL
 * query, every loader runs under one log capture, and the captured lines are compared whole and
 * then searched for the marker.
 */
#include <gtest/gtest.h>

#include "folv/vdp/datasource.hpp"
#include "log_capture.hpp"
#include "source_files.hpp"
#include "workbook_files.hpp"

namespace folv::vdp {
namespace {

using namespace testing;

// The loaders log where they read from and how much, never what a record holds.
TEST(DatasourceLog, EventsCarryPathsAndCountsButNoFieldValue) {
  TempDir dir;
  constexpr std::string_view secret = "S3CRET-value";
  // The third line has three fields against two in the header, so this load fails after the line
  // with the marker has been read.
  write_file(dir / "d.csv", fmt::format("name,code\n{},1\nx,y,z\n", secret));
  write_file(dir / "d.json", fmt::format(R"([{{"name":"{}"}}])", secret));
  write_xlsx(dir / "d.xlsx", {{"S", row(1, shared("A1", 0)) + row(2, shared("A2", 1))}}, {"name", std::string(secret)});

  core::testing::LogCapture log({"folv_vdp::datasource"});
  EXPECT_FALSE(load_csv(dir / "d.csv", ',', true));  // fails on its third line
  write_file(dir / "d.csv", fmt::format("name\n{}\n", secret));
  EXPECT_TRUE(load_csv(dir / "d.csv", ',', true));
  EXPECT_TRUE(load_json(dir / "d.json"));
  EXPECT_TRUE(load_xlsx(dir / "d.xlsx", std::nullopt, 0));
  // The database does not exist, so the load fails; here the marker sits in the query text, which
  // must stay out of the log as well.
  EXPECT_FALSE(load_sqlite(dir / "none.db", fmt::format("SELECT '{}' AS v", secret)));

  // A failed load leaves its "Loading" line without a "loaded" line, hence the two CSV starts in a
  // row and the SQLite start at the end.
  const std::vector<std::string> expected = {
      "Loading CSV from " + (dir / "d.csv"), "Loading CSV from " + (dir / "d.csv"),
      "CSV loaded: 1 rows, 1 columns",       "Loading JSON from " + (dir / "d.json"),
      "JSON loaded: 1 rows, 1 columns",      "Loading XLSX from " + (dir / "d.xlsx"),
      "XLSX loaded: 1 rows, 1 columns",      "Loading SQLite from " + (dir / "none.db"),
  };
  EXPECT_EQ(log.lines(), expected);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace folv::vdp
