#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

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
      // The page's Sheet box left empty, as jobs store it: the first sheet.
      {vs::Xlsx{dir / "d.xlsx", "", 0}, "1:Text"},
      {vs::Xlsx{dir / "d.xlsx", "Three", 0},
       "error: XLSX load: Excel error: XLSX: the workbook has no sheet named \"Three\"; its sheets are \"One\", "
       "\"Two\""},
      {vs::Json{dir / "d.json"}, "error: JSON load: JSON data source must be an array of objects"},
      {vs::Sqlite{dir / "none.db", "SELECT 1"}, "error: SQLite load: SQLite error: unable to open database file"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(load_source(c.source)), c.shown);
}

// A FIFO, a device or a folder where a text source was expected is refused at once,
// never waited on or read without end.
TEST(LoadSource, RefusesWhatIsNoRegularFile) {
  TempDir dir;
  const std::string fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.path().string();
  const struct {
    core::VdpSource source;
    std::string shown;
  } cases[] = {
      {vs::Csv{fifo, U',', true}, "error: CSV load: CSV parse error: cannot open " + fifo + ": not a regular file"},
      {vs::Tsv{"/dev/zero", true}, "error: TSV load: CSV parse error: cannot open /dev/zero: not a regular file"},
      {vs::Csv{folder, U',', true}, "error: CSV load: CSV parse error: cannot open " + folder + ": not a regular file"},
      {vs::Json{fifo}, "error: JSON load: I/O error: cannot open " + fifo + ": not a regular file"},
      {vs::Json{"/dev/urandom"}, "error: JSON load: I/O error: cannot open /dev/urandom: not a regular file"},
  };
  for (const auto& c : cases) {
    auto loaded = std::async(std::launch::async, [&] { return show(load_source(c.source)); });
    if (loaded.wait_for(std::chrono::seconds(1)) == std::future_status::timeout) {
      ADD_FAILURE() << c.shown << ": still waiting after a second";
      // A reader blocked on the FIFO gets its end of file once a writer came and went.
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_EQ(loaded.get(), c.shown);
  }
}

}  // namespace
}  // namespace folv::vdp
