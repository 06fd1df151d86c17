#include <gtest/gtest.h>

#include "folv/core/text.hpp"
#include "folv/vdp/datasource.hpp"
#include "source_files.hpp"
#include "workbook_files.hpp"
#include "xls_file.hpp"
#include "zip_archive.hpp"

namespace folv::vdp {
namespace {

using testing::num;
using testing::ods_float;
using testing::ods_row;
using testing::ods_text;
using testing::row;
using testing::shared;
using testing::show;
using testing::TempDir;
using testing::write_compound;
using testing::write_file;
using testing::write_ods;
using testing::write_xlsx;

TEST(LoadXlsx, CellsBecomeTextsAndColumnsAreTyped) {
  TempDir dir;
  const std::string path = dir / "data.xlsx";
  write_xlsx(
      path,
      {{"Data", row(1, shared("A1", 0) + shared("B1", 1) + shared("C1", 2) + shared("D1", 3) + shared("E1", 4) +
                           shared("F1", 5)) +
                    row(2, shared("A2", 6) + num("B2", "7") + num("C2", "7.25") + num("D2", "45306") +
                               R"(<c r="E2" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="F2" t="b"><v>1</v></c>)") +
                    row(3, R"(<c r="A3" t="inlineStr"><is><t>Bo</t><rPh><t>x</t></rPh><t>b</t></is></c>)" +
                               num("B3", "1E+15") + num("C3", "0.30000000000000004") + num("D3", "45306.5") +
                               R"(<c r="E3" t="str"><f>A1</f><v>tab_x0009_</v></c><c r="F3" t="b"><v>0</v></c>)") +
                    row(4, shared("A4", 6) + num("B4", "-3") + R"(<c r="C4" s="1"/>)")}},
      {"Name", "Qty", "Price", "When", "Err", "Ok", "Ann"});
  EXPECT_EQ(show(load_xlsx(path, std::string("Data"), 0)),
            "Name:Text Qty:Int Price:Float When:Float Err:Text Ok:Bool\n"
            "t:Ann | i:7 | f:7.25 | f:45306 | t:#ERR:Div0 | b:true\n"
            "t:Bob | i:1000000000000000 | f:0.30000000000000004 | f:45306.5 | t:tab\t | b:false\n"
            "t:Ann | i:-3 | t: | t: | t: | b:false \"\"");
}

// Texts and values as other readers read them: a character beyond the first plane
// escaped as its two surrogates, a lone surrogate's escape kept as written; an empty
// value an empty cell (a formula saved without its result), a formula's empty text a
// cell that keeps its row in the range.
TEST(LoadXlsx, EscapedSurrogatesAndEmptyValues) {
  TempDir dir;
  const std::string path = dir / "values.xlsx";
  write_xlsx(path,
             {{"S", row(1, shared("A1", 0) + shared("B1", 1) + shared("C1", 2)) +
                        row(2, shared("A2", 3) + R"(<c r="B2"><f>SUM(X1)</f><v></v></c><c r="C2" t="b"><v/></c>)") +
                        row(3, R"(<c r="A3" t="inlineStr"><is><t>_xD83D__xDE00_!_xdc05_</t></is></c>)"
                               R"(<c r="B3" t="str"><f>""</f><v></v></c>)") +
                        row(4, R"(<c r="A4" t="str"><f>""</f><v></v></c>)")}},
             {"Name", "Total", "Ok", "_xD801__xDC05_ _xD801_x"});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "Name:Text Total:Text Ok:Text\n"
            "t:\U00010405 _xD801_x | t: | t:\n"
            "t:\U0001F600!_xdc05_ | t: | t:\n"
            "t: | t: | t:");
}

TEST(LoadXlsx, TheUsedRangeAndTheHeaderRow) {
  TempDir dir;
  const std::string path = dir / "data.xlsx";
  // Data from C3, a blank row inside the range, a repeated header name.
  write_xlsx(path,
             {{"S", row(3, shared("C3", 0) + shared("D3", 0)) + row(4, num("C4", "1") + num("D4", "2")) +
                        row(6, num("D6", "4"))}},
             {"Code"});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Code:Bool Code:Int\ni:2 | i:2\nt: | t:\ni:4 | i:4");
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 1)), "1:Text 2:Int\nt: | t:\nt: | i:4");
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 4)), "error: Excel error: header_row 4 >= total rows 4");

  write_xlsx(path, {{"S", row(1, num("A1", "1")) + row(2, num("A2", "2"))}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 2)), "error: Excel error: header_row 2 >= total rows 2");
}

TEST(LoadXlsx, SheetChoice) {
  TempDir dir;
  const std::string path = dir / "book.xlsm";
  write_xlsx(
      path,
      {{"First", row(1, num("A1", "1"))}, {"Chart", "", true}, {"Empty", ""}, {"Second", row(1, num("A1", "2"))}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "1:Text");
  EXPECT_EQ(show(load_xlsx(path, std::string("Second"), 0)), "2:Text");
  EXPECT_EQ(show(load_xlsx(path, std::string("Chart"), 0)), "");
  EXPECT_EQ(show(load_xlsx(path, std::string("Empty"), 7)), "");
  EXPECT_EQ(show(load_xlsx(path, std::string("second"), 0)),
            "error: Excel error: XLSX: the workbook has no sheet named \"second\"; its sheets are \"First\", "
            "\"Chart\", \"Empty\", \"Second\"");

  // Without a sheet named, the first worksheet, not a chart sheet before it.
  write_xlsx(path, {{"Chart", "", true}, {"Data", row(1, num("A1", "3"))}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "3:Text");
  write_xlsx(path, {{"Chart", "", true}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: the workbook has no worksheet: its first sheet \"Chart\" is a chart");

  write_xlsx(path, {});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "error: Excel error: No sheets found");
}

// Numbers as the schema writes them, a sign or blanks around the digits included, as
// other readers read them; a value that does not read names its sheet and cell.
TEST(LoadXlsx, NumbersAsTheSchemaWritesThem) {
  TempDir dir;
  const std::string path = dir / "numbers.xlsx";
  write_xlsx(path, {{"S", row(1, shared("A1", 0)) + row(2, num("A2", "+3")) + row(3, num("A3", " 7")) +
                              row(4, num("A4", "7.5\n")) + row(5, num("A5", "-2"))}},
             {"n"});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "n:Float\nf:3\nf:7\nf:7.5\nf:-2");
  for (const char* bad : {"+-3", "+", "7 7", "0x10"}) {
    write_xlsx(path, {{"Prices", row(1, shared("A1", 0)) + row(2, num("B2", bad))}}, {"n"});
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
              fmt::format("error: Excel error: XLSX: xl/worksheets/sheet1.xml: sheet \"Prices\", cell B2: the number "
                          "\"{}\" does not read",
                          bad));
  }
}

TEST(LoadXlsx, TheReaderFollowsTheExtension) {
  TempDir dir;
  write_file(dir / "data.xlsx", "name\nAnn\n");
  write_file(dir / "data.dat", "name\nAnn\n");
  write_ods(dir / "ods.xlsx", {{"T", ods_row(ods_text("a"))}});
  write_ods(dir / "ods.dat", {{"T", ods_row(ods_text("a"))}});
  write_xlsx(dir / "DATA.XLSX", {{"S", row(1, num("A1", "5"))}});
  write_xlsx(dir / ".xlsx", {{"S", row(1, num("A1", "6"))}});

  EXPECT_EQ(show(load_xlsx(dir / "data.xlsx", std::nullopt, 0)), "error: Excel error: XLSX: cannot open " +
                                                                     (dir / "data.xlsx") +
                                                                     ": invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(show(load_xlsx(dir / "data.dat", std::nullopt, 0)), "error: Excel error: Cannot detect file format");
  EXPECT_EQ(show(load_xlsx(dir / "ods.xlsx", std::nullopt, 0)),
            "error: Excel error: XLSX: " + (dir / "ods.xlsx") + " is not a workbook: it has no xl/workbook.xml");
  EXPECT_EQ(show(load_xlsx(dir / "ods.dat", std::nullopt, 0)), "a:Text");
  EXPECT_EQ(show(load_xlsx(dir / "DATA.XLSX", std::nullopt, 0)), "5:Text");
  EXPECT_EQ(show(load_xlsx(dir / ".xlsx", std::nullopt, 0)), "6:Text");
  EXPECT_EQ(show(load_xlsx(dir / "missing.ods", std::nullopt, 0)),
            "error: Excel error: ODS: cannot open " + (dir / "missing.ods") + ": No such file or directory");
}

TEST(LoadXlsx, HostilePartsAreRefused) {
  TempDir dir;
  const std::string path = dir / "data.xlsx";
  // An entity declaration would expand; the document type is refused before it.
  write_xlsx(
      path, {{"S", ""}}, {},
      {{"xl/worksheets/sheet1.xml",
        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa">]><worksheet><sheetData>&a;</sheetData></worksheet>)"}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: XLSX: xl/worksheets/sheet1.xml: document type declarations are not allowed");

  // What all the entries read inflate to is bounded for the whole package.
  testing::write_zip(dir / "two.zip", {{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}});
  auto package = ZipArchive::open(dir / "two.zip", 1000);
  ASSERT_TRUE(package);
  const auto ignore = [](std::string_view) { return true; };
  EXPECT_TRUE(package->read("a", ignore));
  auto second = package->read("b", ignore);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Excel error: entry b takes the workbook past 1000 bytes of inflated data in all");

  // A part whose bytes do not match the CRC-32 both its headers declare.
  write_xlsx(path, {{"S", row(1, num("A1", "5"))}});
  zip_stat_t stat;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zip_stat(zip, "xl/worksheets/sheet1.xml", 0, &stat), 0);
  zip_discard(zip);
  auto little_endian = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string bytes = testing::read_file(path);
  const std::string crc = little_endian(stat.crc);
  for (std::size_t at = bytes.find(crc); at != std::string::npos; at = bytes.find(crc, at + 4))
    bytes.replace(at, 4, little_endian(stat.crc ^ 1));
  write_file(path, bytes);
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: XLSX: cannot read entry xl/worksheets/sheet1.xml: CRC error");

  write_xlsx(path, {{"S", row(1, shared("A1", 3))}}, {"only"});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: XLSX: xl/worksheets/sheet1.xml: sheet \"S\", cell A1: shared string \"3\" does not "
            "exist");
}

// Entry names found as other readers find them: part names without letter case,
// backslashes as the folder separator; a shared-string cell without an index is empty.
TEST(LoadXlsx, EntryNamesAndEmptyIndexes) {
  TempDir dir;
  const std::string path = dir / "names.xlsx";
  const auto rename = [&](std::string_view from, std::string_view to) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(zip_file_rename(zip, zip_name_locate(zip, std::string(from).c_str(), 0), std::string(to).c_str(), 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
  };
  write_xlsx(
      path, {{"S", row(1, shared("A1", 0) + shared("B1", 1)) + row(2, R"(<c r="A2" t="s"><v/></c>)" + num("B2", "2"))}},
      {"Name", "Qty"});
  rename("xl/sharedStrings.xml", "xl/SharedStrings.xml");
  rename("xl/worksheets/sheet1.xml", "xl\\worksheets\\sheet1.xml");
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Name:Text Qty:Int\nt: | i:2");

  // Two parts that such readers find under one name are two readings of one workbook.
  for (const std::string other : {"xl/worksheets/Sheet1.xml", "xl\\worksheets\\sheet1.xml"}) {
    SCOPED_TRACE(other);
    write_xlsx(path, {{"S", row(1, num("A1", "5"))}}, {}, {{other, "<worksheet><sheetData/></worksheet>"}});
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
              "error: Excel error: XLSX: cannot open " + path +
                  ": invalid Zip archive: entries \"xl/worksheets/sheet1.xml\" and " + core::text::quoted(other) +
                  " differ only in letter case or folder separator");
  }
}

// A password-protected workbook is said to be one, whatever its format.
TEST(Workbooks, PasswordProtectedFilesSaySo) {
  TempDir dir;
  for (const std::string name : {"book.xlsx", "book.xlsb"}) {
    write_compound(dir / name,
                   {{u"EncryptionInfo", std::string(200, 'i')}, {u"EncryptedPackage", std::string(5000, 'p')}});
    EXPECT_EQ(show(load_xlsx(dir / name, std::nullopt, 0)),
              fmt::format("error: Excel error: {}: {} is password-protected", name.ends_with('x') ? "XLSX" : "XLSB",
                          dir / name));
  }
  testing::write_zip(
      dir / "book.ods",
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
       {"content.xml", std::string("\x8f\x13\x02", 3)},
       {"META-INF/manifest.xml",
        R"(<?xml version="1.0"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
        R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">)"
        R"(<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="x"/>)"
        R"(</manifest:file-entry></manifest:manifest>)"}});
  EXPECT_EQ(show(load_xlsx(dir / "book.ods", std::nullopt, 0)),
            "error: Excel error: ODS: " + (dir / "book.ods") + " is password-protected");
}

TEST(LoadOds, CellsRepeatsAndTexts) {
  TempDir dir;
  const std::string path = dir / "data.ods";
  const std::string repeated_empty =
      R"(<table:table-row table:number-rows-repeated="1048000"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>)";
  write_ods(
      path,
      {{"Other", ods_row(ods_text("x"))},
       {"Data",
        ods_row(ods_text("Name") + ods_text("Qty") + ods_text("When") + ods_text("Ok") + ods_text("Err")) +
            ods_row(
                R"(<table:table-cell office:value-type="string"><text:p>An<text:s text:c="2"/>n</text:p>)"
                R"(<text:p>second</text:p><office:annotation><text:p>note</text:p></office:annotation></table:table-cell>)" +
                ods_float("7") +
                R"(<table:table-cell office:value-type="date" office:date-value="2024-01-15"><text:p>15/01/24</text:p></table:table-cell>)"
                R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
                R"(<table:table-cell table:formula="of:=1/0" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>)") +
            R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2" office:value-type="percentage" office:value="0.5"/></table:table-row>)" +
            repeated_empty}});
  EXPECT_EQ(show(load_xlsx(path, std::string("Data"), 0)),
            "Name:Text Qty:Float When:Date Ok:Bool Err:Text\n"
            "t:An  n\nsecond | f:7 | t:2024-01-15 | b:true | t:#ERR:Div0\n"
            "t:0.5 | f:0.5 | t: | b:false \"\" | t:\n"
            "t:0.5 | f:0.5 | t: | b:false \"\" | t:");
  EXPECT_EQ(show(load_xlsx(path, std::string("Missing"), 0)),
            "error: Excel error: ODS: the workbook has no sheet named \"Missing\"; its sheets are \"Other\", \"Data\"");

  // Values repeated past the largest sheet are refused, not expanded.
  write_ods(path, {{"T", R"(<table:table-row table:number-rows-repeated="2000000">)" + ods_float("1") +
                             "</table:table-row>"}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: ODS: content.xml: table T has more rows, columns or cells than can be read");
}

// A boolean in each form the schema allows.
TEST(LoadOds, BooleansInEitherForm) {
  TempDir dir;
  const std::string path = dir / "flags.ods";
  const auto flag = [](std::string_view value) {
    return fmt::format(R"(<table:table-cell office:value-type="boolean" office:boolean-value="{}"/>)", value);
  };
  write_ods(path, {{"T", ods_row(ods_text("ok")) + ods_row(flag("1")) + ods_row(flag("true")) + ods_row(flag("0")) +
                             ods_row(flag("false"))}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "ok:Bool\nb:true\nb:true\nb:false\nb:false");
}

// What a package's entries inflate to is bounded for the whole package, not each entry:
// a content of far more than 64 MiB that holds 23,761 rows of five cells reads.
TEST(LoadOds, ALargeContentOfFewCellsReads) {
  TempDir dir;
  const std::string path = dir / "big.ods";
  const std::string style(560, 'x');
  const auto cell = [&](int v) {
    return fmt::format(
        R"(<table:table-cell table:style-name="{}" office:value-type="float" office:value="{}"><text:p>{}</text:p></table:table-cell>)",
        style, v, v);
  };
  std::string rows = ods_row(ods_text("a") + ods_text("b") + ods_text("c") + ods_text("d") + ods_text("e"));
  for (int r = 1; r < 23761; ++r) rows += ods_row(cell(r) + cell(2 * r) + cell(3 * r) + cell(4 * r) + cell(5 * r));
  ASSERT_GT(rows.size(), std::size_t{64} << 20);
  write_ods(path, {{"T", rows}});
  auto loaded = load_xlsx(path, std::nullopt, 0);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->columns.size(), 5u);
  ASSERT_EQ(loaded->records.size(), 23760u);
  EXPECT_EQ(loaded->records.back().find("e")->as_int(), 5 * 23760);
}

// A few kilobytes of workbook must not become gigabytes of cells: one cell's text, a sheet's
// text and its used range are bounded, and the refusal gives the sizes.
TEST(Workbooks, SharedRepeatedAndScatteredCellsAreBounded) {
  TempDir dir;
  const std::string xlsx = dir / "data.xlsx";
  std::string cells;
  for (char c = 'A'; c <= 'Z'; ++c) cells += shared(fmt::format("{}1", c), 0);
  write_xlsx(xlsx, {{"S", row(1, cells)}}, {std::string(2 << 20, 'x')});
  EXPECT_EQ(show(load_xlsx(xlsx, std::nullopt, 0)),
            "error: Excel error: XLSX: xl/worksheets/sheet1.xml: the sheet holds 2097152 bytes of text in row 1, "
            "column 1, more than the limit of 1 MiB a cell");

  // 1 MiB of text, the most one cell holds, repeated past the 256 MiB a sheet holds.
  const std::string ods = dir / "data.ods";
  write_ods(ods, {{"T", ods_row(R"(<table:table-cell table:number-columns-repeated="300" office:value-type="string">)"
                                "<text:p>" +
                                std::string(1 << 20, 'y') + "</text:p></table:table-cell>")}});
  EXPECT_EQ(show(load_xlsx(ods, std::nullopt, 0)),
            "error: Excel error: ODS: content.xml: table T holds more than the limit of 256 MiB of text, reached in "
            "row 1, column 257");

  // Two far-apart values make a sheet of a million records, each of two cells (the empty
  // columns share one name); what is bounded is the cells the records hold.
  write_xlsx(xlsx, {{"S", row(1, num("A1", "1")) + row(1048576, num("XFD1048576", "2"))}});
  auto far = load_xlsx(xlsx, std::nullopt, 0);
  ASSERT_TRUE(far) << far.error().message();
  EXPECT_EQ(far->columns.size(), 16384u);
  ASSERT_EQ(far->records.size(), 1048575u);
  EXPECT_EQ(far->records.front().size(), 2u);
  EXPECT_EQ(far->records.back().find("")->as_text(), "2");
  std::string names;
  for (int c = 0; c < 700; ++c) names += fmt::format(R"(<c t="inlineStr"><is><t>c{}</t></is></c>)", c);
  write_xlsx(xlsx, {{"S", row(1, names) + row(16001, num("B16001", "2"))}});
  EXPECT_EQ(show(load_xlsx(xlsx, std::nullopt, 0)),
            "error: Excel error: the sheet's 16000 records of 700 distinct columns are more than the limit of 10000000 "
            "cells");
}

TEST(Workbooks, OneTableFromCsvXlsxAndOdsGivesOneDataset) {
  TempDir dir;
  write_file(dir / "t.csv", "Name,Qty,Price\nAnn,7,7.25\nBob,012,1\n,1,x\n");
  write_xlsx(dir / "t.xlsx",
             {{"S", row(1, shared("A1", 0) + shared("B1", 1) + shared("C1", 2)) +
                        row(2, shared("A2", 3) + num("B2", "7") + num("C2", "7.25")) +
                        row(3, shared("A3", 4) + shared("B3", 5) + num("C3", "1")) +
                        row(4, num("B4", "1") + shared("C4", 6))}},
             {"Name", "Qty", "Price", "Ann", "Bob", "012", "x"});
  write_ods(dir / "t.ods", {{"S", ods_row(ods_text("Name") + ods_text("Qty") + ods_text("Price")) +
                                      ods_row(ods_text("Ann") + ods_float("7") + ods_float("7.25")) +
                                      ods_row(ods_text("Bob") + ods_text("012") + ods_float("1")) +
                                      ods_row("<table:table-cell/>" + ods_float("1") + ods_text("x"))}});
  auto csv = load_csv(dir / "t.csv", ',', true);
  auto xlsx = load_xlsx(dir / "t.xlsx", std::nullopt, 0);
  auto ods = load_xlsx(dir / "t.ods", std::nullopt, 0);
  ASSERT_TRUE(csv && xlsx && ods);
  EXPECT_EQ(show(*csv),
            "Name:Text Qty:Int Price:Text\nt:Ann | i:7 | t:7.25\nt:Bob | i:12 \"012\" | t:1\nt: | i:1 | t:x");
  EXPECT_EQ(*xlsx, *csv);
  EXPECT_EQ(*ods, *csv);
}

}  // namespace
}  // namespace folv::vdp
