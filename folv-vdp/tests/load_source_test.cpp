#include <gtest/gtest.h>

#include "folv/vdp/datasource.hpp"
#include "source_files.hpp"
#include "workbook_files.hpp"

namespace folv::vdp {
namespace {

using testing::show;
using testing::TempDir;
using testing::write_file;
namespace vs = core::vdp_source;

// Every option of the source reaches its loader, and a failure names the kind of source.
TEST(LoadSource, PassesTheSourceOptionsToItsLoader) {
  TempDir dir;
  write_file(dir / "d.csv", "a;b\n1;x\n");
  write_file(dir / "d.tsv", "a\tb\n");
  write_file(dir / "d.json", "{}");
  testing::write_xlsx(dir / "d.xlsx",
                      {{"One", testing::row(1, testing::num("A1", "1"))},
                       {"Two", testing::row(1, testing::num("A1", "2")) + testing::row(2, testing::num("A2", "3"))}});
  const struct {
    core::VdpSource source;
    std::string shown;
  } cases[] = {
      {vs::Csv{dir / "d.csv", U';', true}, "a:Bool b:Text\nb:true \"1\" | t:x"},
      {vs::Csv{dir / "d.csv", U';', false}, "col0:Text col1:Text\nt:a | t:b\nt:1 | t:x"},
      {vs::Csv{dir / "d.csv", U'\u00E9', true},
       "error: CSV load: CSV parse error: the delimiter 'é' is not an ASCII character"},
      {vs::Csv{dir / "d.csv", U'\u012C', true},  // its low byte would be a comma
       "error: CSV load: CSV parse error: the delimiter 'Ĭ' is not an ASCII character"},
      {vs::Tsv{dir / "d.tsv", false}, "col0:Text col1:Text\nt:a | t:b"},
      {vs::Tsv{dir / "none.tsv", true},
       "error: TSV load: CSV parse error: cannot open " + (dir / "none.tsv") + ": No such file or directory"},
      {vs::Xlsx{dir / "d.xlsx", "Two", 1}, "3:Text"},
      {vs::Xlsx{dir / "d.xlsx", "Three", 0},
       "error: XLSX load: Excel error: XLSX: the workbook has no sheet named Three"},
      {vs::Json{dir / "d.json"}, "error: JSON load: JSON data source must be an array of objects"},
      {vs::Sqlite{dir / "none.db", "SELECT 1"}, "error: SQLite load: SQLite error: unable to open database file"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(load_source(c.source)), c.shown);
}

}  // namespace
}  // namespace folv::vdp
