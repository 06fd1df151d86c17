/*
 * Builds XLSB workbooks record by record in a temporary directory, loads them with load_xlsx and
 * compares the text that show makes of the table or error. One test covers cell values and the
 * choice of sheet, the other damaged records and a file name without an extension.
 */
#include <gtest/gtest.h>

#include "folv/vdp/datasource.hpp"
#include "source_files.hpp"
#include "xlsb_file.hpp"

namespace folv::vdp {
namespace {

using namespace testing;

constexpr std::uint32_t kRk = 2, kError = 3, kBool = 4, kReal = 5, kString = 6, kShared = 7;

TEST(LoadXlsb, CellsOfABinaryWorkbook) {
  TempDir dir;
  const std::string path = dir / "data.xlsb";
  // The low two bits of a kRk value tell how to read it: 2 marks an integer, so (7 << 2) | 2 is 7;
  // 3 an integer in hundredths, so 725 gives 7.25; 0 the upper half of a double, so 0x3FF80000 is
  // 1.5.
  const std::string records =
      xlsb_row(0) + xlsb_cell(kShared, 0, Bytes().u32(0).out) + xlsb_cell(kShared, 1, Bytes().u32(1).out) +
      xlsb_cell(kShared, 2, Bytes().u32(2).out) + xlsb_cell(kShared, 3, Bytes().u32(3).out) + xlsb_row(1) +
      xlsb_cell(kString, 0, wide(u"Ann \U0001D11E")) + xlsb_cell(kRk, 1, Bytes().u32((7u << 2) | 2).out) +
      xlsb_cell(kReal, 2, Bytes().f64(7.25).out) + xlsb_cell(kError, 3, Bytes().u8(0x07).out) + xlsb_row(2) +
      xlsb_cell(kBool, 0, Bytes().u8(1).out) + xlsb_cell(kRk, 1, Bytes().u32((725u << 2) | 3).out) +
      xlsb_cell(kRk, 2, Bytes().u32(0x3FF80000u).out) + xlsb_cell(kError, 3, Bytes().u8(0x2A).out) +
      // A row far below, with a blank cell only: outside the used range.
      xlsb_row(9) + xlsb_cell(1, 0, "");
  write_xlsb(path, {{u"Chart", "", true}, {u"Data", records}}, {u"Name", u"Qty", u"Price", u"Err"});
  EXPECT_EQ(show(load_xlsx(path, std::string("Data"), 0)),
            "Name:Text Qty:Float Price:Float Err:Text\n"
            "t:Ann \U0001D11E | f:7 | f:7.25 | t:#ERR:Div0\n"
            "t:true | f:7.25 | f:1.5 | t:#ERR:NA");
  // Without a sheet named, the first worksheet: the chart sheet before it holds no records.
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), show(load_xlsx(path, std::string("Data"), 0)));
  EXPECT_EQ(show(load_xlsx(path, std::string("Nope"), 0)),
            "error: Excel error: XLSB: the workbook has no sheet named \"Nope\"; its sheets are \"Chart\", \"Data\"");
}

TEST(LoadXlsb, DamagedParts) {
  TempDir dir;
  const std::string path = dir / "data.xlsb";
  write_xlsb(path, {{u"S", xlsb_row(0) + xlsb_cell(kShared, 0, Bytes().u32(4).out)}}, {u"a"});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: XLSB: xl/worksheets/sheet1.bin: shared string 4 does not exist");
  // The record itself is whole, but a kReal value takes eight bytes and this one has four.
  write_xlsb(path, {{u"S", xlsb_row(0) + xlsb_record(kReal, Bytes().u32(0).u32(0).u32(1).out)}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: XLSB: xl/worksheets/sheet1.bin: a cell is cut short");
  // The high bit of 0x90 makes the size run on into the closing records write_xlsb appends: 90 92
  // 01 reads as 18704 bytes, with only four left in the part.
  write_xlsb(path, {{u"S", xlsb_row(0) + std::string("\x05\x90", 2)}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: XLSB: xl/worksheets/sheet1.bin: the last record is cut short");
  // Unknown extension: the XLSB reader is the one that opens it.
  write_xlsb(dir / "data", {{u"S", xlsb_row(0) + xlsb_cell(kRk, 0, Bytes().u32((3u << 2) | 2).out)}});
  // The only row becomes the header, so its number turns into a column name.
  EXPECT_EQ(show(load_xlsx(dir / "data", std::nullopt, 0)), "3:Text");
}

}  // namespace
}  // namespace folv::vdp
