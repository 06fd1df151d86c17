#include <gtest/gtest.h>

#include "folv/vdp/datasource.hpp"
#include "source_files.hpp"
#include "xls_file.hpp"

namespace folv::vdp {
namespace {

using namespace testing;

TEST(LoadXls, CellsOfABiffWorkbook) {
  TempDir dir;
  const std::string path = dir / "data.xls";
  const std::vector<XlsSheet> sheets = {
      {"Other", {xls_string(0, 0, 0)}, 1, 1},
      {"Data",
       {xls_string(1, 1, 1), xls_string(1, 2, 2), xls_string(1, 3, 3), xls_rk(2, 1, (7u << 2) | 2),
        xls_number(2, 2, 7.25), xls_number(2, 3, 45306, 16), xls_rk(3, 1, (725u << 2) | 3), xls_number(3, 2, 1e15),
        xls_number(3, 3, 45306.5, 17)},
       4,
       4},
  };
  write_xls(path, xls_workbook_stream(sheets, {"x", "Qty", "Price", "When"}, false));
  EXPECT_EQ(show(load_xlsx(path, std::string("Data"), 0)),
            "Qty:Float Price:Float When:Float\n"
            "f:7 | f:7.25 | f:45306\n"
            "f:7.25 | f:1000000000000000 | f:45306.5");
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "x:Text");
  EXPECT_EQ(show(load_xlsx(path, std::string("None"), 0)),
            "error: Excel error: XLS: the workbook has no sheet named None");

  // Booleans and errors, which the BIFF reader alone would give as 1 and 0.
  auto boolerr = [](std::uint16_t r, std::uint8_t value, bool error) {
    return biff(0x0205, Bytes().u16(r).u16(0).u16(15).u8(value).u8(error ? 1 : 0).out);
  };
  write_xls(path, xls_workbook_stream({{"B",
                                        {xls_string(0, 0, 0), boolerr(1, 1, false), boolerr(2, 0, false),
                                         boolerr(3, 0x07, true), boolerr(4, 0x2A, true), xls_rk(5, 0, (1u << 2) | 2)},
                                        6,
                                        1}},
                                      {"Flag"}, false));
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Flag:Text\nt:true\nt:false\nt:#ERR:Div0\nt:#ERR:NA\nt:1");

  // Serials count from the workbook's own epoch.
  write_xls(path,
            xls_workbook_stream({{"D", {xls_number(0, 0, 45306, 16), xls_number(1, 0, 100, 16)}, 2, 1}}, {}, true));
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "45306:Int\ni:100");
}

TEST(LoadXls, ProbingAndFailures) {
  TempDir dir;
  write_xls(dir / "book.bin", xls_workbook_stream({{"S", {xls_rk(0, 0, (5u << 2) | 2)}, 1, 1}}, {}, false));
  EXPECT_EQ(show(load_xlsx(dir / "book.bin", std::nullopt, 0)), "5:Text");
  write_file(dir / "bad.xls", "not a workbook");
  EXPECT_EQ(show(load_xlsx(dir / "bad.xls", std::nullopt, 0)),
            "error: Excel error: XLS: cannot open " + (dir / "bad.xls") + ": cannot read it as an XLS file");

  // A header whose byte order mark, sector size or mini-sector size no writer makes is
  // refused before the BIFF reader trusts them (it copied overlapping memory on one).
  const std::string good = read_file(dir / "book.bin");
  struct Damage {
    std::size_t at;
    std::uint16_t value;
  };
  for (const Damage damage : {Damage{0x1C, 0x3030}, Damage{0x1E, 2352}, Damage{0x1E, 12}, Damage{0x20, 12288}}) {
    std::string file = good;
    file.replace(damage.at, 2, Bytes().u16(damage.value).out);
    write_file(dir / "bad.xls", file);
    EXPECT_EQ(show(load_xlsx(dir / "bad.xls", std::nullopt, 0)),
              "error: Excel error: XLS: cannot open " + (dir / "bad.xls") + ": not an XLS file")
        << damage.at;
  }

  // A sheet whose declared range holds more cells than a dataset may is refused before
  // its millions of empty positions are read.
  write_xls(dir / "wide.xls", xls_workbook_stream({{"S", {xls_rk(0, 0, (5u << 2) | 2)}, 65535, 200}}, {}, false));
  EXPECT_EQ(show(load_xlsx(dir / "wide.xls", std::nullopt, 0)),
            "error: Excel error: XLS: sheet S declares 65535 rows and 200 columns, more than the limit of 10000000 cells");
}

TEST(LoadXls, DamagedCompoundFiles) {
  TempDir dir;
  const std::string path = dir / "damaged.xls";
  // Row 1 holds 1 for the BIFF reader, false by its boolean record.
  const auto boolerr = biff(0x0205, Bytes().u16(1).u16(0).u16(15).u8(0).u8(0).out);
  const std::string stream =
      xls_workbook_stream({{"B", {xls_string(0, 0, 0), xls_rk(1, 0, (1u << 2) | 2), boolerr}, 2, 1}}, {"Flag"}, false);

  write_xls(path, stream);
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Flag:Bool\nb:false");
  // A boolean record whose length runs past the end of the stream is not read.
  write_xls(path, stream.substr(0, stream.size() - 8));
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Flag:Bool\nb:true \"1\"");

  // The directory's sector chain comes back to itself: the scan for boolean records stops
  // there, and the cell stays as the BIFF reader gave it.
  write_xls(path, stream);
  std::string file = read_file(path);
  file.replace(512 + 4, 4, Bytes().u32(1).out);
  write_file(path, file);
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Flag:Bool\nb:false \"0\"");
}

}  // namespace
}  // namespace folv::vdp
