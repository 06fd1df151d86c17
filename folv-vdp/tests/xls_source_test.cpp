#include <gtest/gtest.h>

#include <fmt/format.h>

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
}

// The BIFF reader allocates a cell for every position of each declared range: a range no
// XLS sheet can have is refused before it opens the file, and a large range that is
// mostly empty costs only the cells its records fill.
TEST(LoadXls, DeclaredRanges) {
  TempDir dir;
  const std::string path = dir / "ranges.xls";
  const std::string cell = xls_rk(0, 0, (5u << 2) | 2);
  struct Case {
    std::vector<XlsSheet> sheets;
    std::string fault;  // none when the workbook loads
  };
  const Case cases[] = {
      {{{"S", {cell}, 65536, 64}}, ""},
      {{{"S", {cell}, 3'000'000'000u, 0}},
       "sheet 1 spans 3000000000 rows and 0 columns, more than the 65536 rows and 256 columns an XLS sheet holds"},
      {{{"S", {cell}, 10, 300}},
       "sheet 1 spans 10 rows and 300 columns, more than the 65536 rows and 256 columns an XLS sheet holds"},
      {{{"S", {cell}, 65536, 65}},
       "its sheets span 4259840 cells or more, more than the limit of 4194304 declared cells"},
      {{{"A", {cell}, 65536, 40}, {"B", {cell}, 65536, 30}},
       "its sheets span 4587520 cells or more, more than the limit of 4194304 declared cells"},
      // Without a dimensions record, the range the cells span.
      {{{"S", {cell, xls_number(9, 400, 1)}, 0, 0, false}},
       "sheet 1 spans 10 rows and 401 columns, more than the 65536 rows and 256 columns an XLS sheet holds"},
  };
  for (const Case& c : cases) {
    write_xls(path, xls_workbook_stream(c.sheets, {}, false));
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
              c.fault.empty() ? "5:Text" : "error: Excel error: XLS: cannot open " + path + ": " + c.fault)
        << c.fault;
  }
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

  // A small stream beside the workbook, as writers store document summaries, is sound.
  write_xls(path, stream, 200);
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Flag:Bool\nb:false");

  // The BIFF reader follows every chain as it finds it (round a loop it copied
  // overlapping memory): each damage is refused before it opens the file.
  const std::string sound = read_file(path);
  const auto size = static_cast<std::uint32_t>(stream.size());
  const auto fat = [](std::uint32_t s) { return 512 + 4 * std::size_t{s}; };
  const std::size_t workbook_size = 1024 + 128 + 120;
  struct Damage {
    std::size_t at;
    std::uint32_t value;
    std::string fault;
  };
  const Damage damages[] = {
      {fat(5), 5, "the workbook stream comes back to sector 5"},
      {fat(3), 0xFFFFFFFE, fmt::format("the workbook stream ends after 2 sectors, short of its {} bytes", size)},
      {fat(3), 9999, "the workbook stream names sector 9999, past the end of the file"},
      {fat(3), 1, "sector 1 lies in both the directory and the workbook stream"},
      {workbook_size, size - 512, fmt::format("the workbook stream runs on past the {} bytes of its size", size - 512)},
      // Up to the cutoff, the BIFF reader reads the workbook from the small-stream area.
      {workbook_size, 4000, "the workbook's 4000 bytes run past the 256 bytes of the small-stream area"},
      {fat(1), 1, "the directory comes back to sector 1"},
      {0x4C, 9999, "the allocation table names sector 9999, past the end of the file"},
      {0x4C + 4, 0, "the allocation table comes back to sector 0"},
      {0x48, 1, "the allocation table index names sector 4294967294, past the end of the file"},
      {1024 + 64, 200, "directory entry 0 has a name of 200 bytes, more than 64"},
      {0x3C, 1, "sector 1 lies in both the directory and the small-stream table"},
  };
  for (const Damage& damage : damages) {
    std::string file = sound;
    file.replace(damage.at, 4, Bytes().u32(damage.value).out);
    write_file(path, file);
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
              "error: Excel error: XLS: cannot open " + path + ": " + damage.fault)
        << damage.fault;
  }
}

// The findings the fuzzer kept (the first byte chose the header row) are refused before
// the BIFF reader opens them, which copied overlapping memory on some and spent seconds
// on the declared ranges of others.
TEST(LoadXls, KeptFuzzFindingsAreRefused) {
  TempDir dir;
  std::size_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FOLV_FUZZ_REGRESSIONS "/xls")) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string path = dir / "finding.xls";
    write_file(path, read_file(entry.path().string()).substr(1));
    const std::string shown = show(load_xlsx(path, std::nullopt, 0));
    EXPECT_TRUE(shown.starts_with("error: Excel error: XLS: cannot open ")) << shown;
    ++found;
  }
  EXPECT_GT(found, 0u);
}

}  // namespace
}  // namespace folv::vdp
