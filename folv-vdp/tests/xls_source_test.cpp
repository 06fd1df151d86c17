#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cell_types.hpp"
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
            "error: Excel error: XLS: the workbook has no sheet named \"None\"; its sheets are \"Other\", \"Data\"");

  // Booleans and errors.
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

// Every kind of cached formula result; the text of a text result is in the STRING record
// after the formula, with a shared-formula record between them.
// A sheet whose one far cell is IV65536, the last of the format: read, each record holding
// the cells of its distinct column names, not the range's every position.
TEST(LoadXls, OneCellAtTheFarCorner) {
  TempDir dir;
  const std::string path = dir / "far.xls";
  write_xls(path, xls_workbook_stream({{"S", {xls_string(0, 0, 0), xls_string(0, 1, 1), xls_number(1, 0, 1),
                                              xls_number(1, 1, 2), xls_number(65535, 255, 3)},
                                        65536,
                                        256}},
                                      {"name", "total"}, false));
  auto loaded = load_xlsx(path, std::nullopt, 0);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->columns.size(), 256u);
  ASSERT_EQ(loaded->records.size(), 65535u);
  EXPECT_EQ(cell_to_text(*loaded->records.front().find("total")), "2");
  EXPECT_EQ(cell_to_text(*loaded->records.back().find("")), "3");
}

TEST(LoadXls, FormulaCellsGiveTheirResults) {
  TempDir dir;
  const std::string path = dir / "formulas.xls";
  const auto text = [](std::u16string_view t, bool wide = false) { return biff(0x0207, biff8_text(t, wide)); };
  const std::string shared_formula = biff(0x04BC, std::string(10, '\0'));
  write_xls(path, xls_workbook_stream(
                      {{"F",
                        {// A header of formulas.
                         xls_formula(0, 0, formula_special(0)), text(u"Name"), xls_formula(0, 1, formula_special(0)),
                         text(u"\u0412\u0435\u0441", true), xls_string(0, 2, 0),
                         // The values of every kind.
                         xls_formula(1, 0, formula_number(1.0 / 7)), xls_formula(1, 1, formula_special(0)),
                         shared_formula, text(u"ABCDEF"), xls_formula(1, 2, formula_special(1, 1)),
                         xls_formula(2, 0, formula_special(2, 0x07)), xls_formula(2, 1, formula_special(3)),
                         xls_formula(2, 2, formula_special(1, 0)),
                         // A last row of formulas only.
                         xls_formula(3, 0, formula_number(2)), xls_formula(3, 1, formula_special(0)),
                         text(u"\u041F\u0440\u0438\u0432\u0435\u0442", true),
                         xls_formula(3, 2, formula_special(2, 0x2A))},
                        4,
                        3}},
                      {"Flag"}, false));
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "Name:Text \u0412\u0435\u0441:Text Flag:Text\n"
            "t:0.14285714285714285 | t:ABCDEF | t:true\n"
            "t:#ERR:Div0 | t: | t:false\n"
            "t:2 | t:\u041F\u0440\u0438\u0432\u0435\u0442 | t:#ERR:NA");
}

// Formula records as other writers leave them: under the BIFF4 id, and with empty texts
// as results, which keep their row and column in the range as the XLSX reader keeps them.
// A text result without its STRING record is refused, as other readers refuse it.
TEST(LoadXls, FormulaRecordsOfOtherWriters) {
  TempDir dir;
  const std::string path = dir / "formulas.xls";
  const auto text = [](std::u16string_view t) { return biff(0x0207, biff8_text(t)); };
  constexpr std::uint16_t kBiff4 = 0x0406;
  write_xls(path, xls_workbook_stream({{"F",
                                        {xls_string(0, 0, 0), xls_string(0, 1, 1), xls_string(0, 2, 2),
                                         xls_formula(1, 0, formula_number(2.5), kBiff4),
                                         xls_formula(1, 1, formula_special(0), kBiff4), text(u"two"),
                                         xls_formula(1, 2, formula_special(3)),
                                         // A last row of formulas under the BIFF4 id only.
                                         xls_formula(2, 0, formula_special(1, 1), kBiff4),
                                         xls_formula(2, 1, formula_special(2, 0x07), kBiff4),
                                         xls_formula(2, 2, formula_special(3), kBiff4),
                                         // A last row of empty texts.
                                         xls_formula(3, 0, formula_special(3)), xls_formula(3, 2, formula_special(3))},
                                        4,
                                        3}},
                                      {"A", "B", "C"}, false));
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "A:Text B:Text C:Text\n"
            "t:2.5 | t:two | t:\n"
            "t:true | t:#ERR:Div0 | t:\n"
            "t: | t: | t:");

  const std::string header = xls_string(0, 0, 0);
  const std::string stream =
      xls_workbook_stream({{"F", {header, xls_formula(1, 0, formula_special(0))}, 2, 1}}, {"A"}, false);
  const std::size_t formula_at = stream.rfind(xls_formula(1, 0, formula_special(0)));
  struct Case {
    std::vector<std::string> cells;
    std::string shown;
  };
  const Case cases[] = {
      {{header, xls_formula(1, 0, formula_special(0)), xls_number(1, 1, 1)},
       fmt::format("the formula in row 2, column 1 (record 0x0006 at offset {}) has a text result, but record 0x0203 "
                   "at offset {} follows it, not its STRING record",
                   formula_at, formula_at + xls_formula(1, 0, formula_special(0)).size())},
      {{header, xls_formula(1, 0, formula_special(0))},
       fmt::format("the formula in row 2, column 1 (record 0x0006 at offset {}) has a text result, but record 0x000A "
                   "at offset {} follows it, not its STRING record",
                   formula_at, formula_at + xls_formula(1, 0, formula_special(0)).size())},
      {{header, xls_formula(1, 0, formula_special(7))},
       fmt::format("record 0x0006 at offset {} of the workbook stream holds a formula result of kind 7, which is "
                   "none of text, boolean, error and empty text",
                   formula_at)},
  };
  for (const Case& c : cases) {
    write_xls(path, xls_workbook_stream({{"F", c.cells, 2, 2}}, {"A"}, false));
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "error: Excel error: XLS: cannot read sheet F: " + c.shown);
  }
}

// A number under a date, time or duration format is the serial the record holds, in
// either date system.
TEST(LoadXls, DatesAndTimesAreTheSerialsHeld) {
  TempDir dir;
  const std::string path = dir / "dates.xls";
  struct Case {
    double held;
    std::uint16_t xf;  // date, date and time, time, duration
    std::string shown;
  };
  const Case cases[] = {
      {45306, 16, "45306"},       {41689.604166666664, 17, "41689.604166666664"},
      {45306.5, 17, "45306.5"},   {0.5, 18, "0.5"},
      {1.5, 18, "1.5"},           {12345.6789, 18, "12345.6789"},
      {10.632, 19, "10.632"},
  };
  std::vector<std::string> cells = {xls_string(0, 0, 0)};
  std::string expected = "When:Float";
  for (std::uint16_t i = 0; i < std::size(cases); ++i) {
    cells.push_back(xls_number(i + 1, 0, cases[i].held, cases[i].xf));
    expected += "\nf:" + cases[i].shown;
  }
  for (const bool from_1904 : {false, true}) {
    write_xls(path, xls_workbook_stream({{"D", cells, 8, 1}}, {"When"}, from_1904));
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), expected) << from_1904;
  }
}

// BIFF5 texts (sheet names, labels, rich-text labels) in the workbook's code page, each
// decoded on its own.
TEST(LoadXls, Biff5TextsInTheirCodePage) {
  TempDir dir;
  const std::string path = dir / "old.xls";
  const auto label = [](std::uint16_t r, std::uint16_t c, std::string_view bytes) {
    return biff(0x0204, Bytes().u16(r).u16(c).u16(15).u16(static_cast<std::uint16_t>(bytes.size())).raw(
                            std::string(bytes)).out);
  };
  const auto rich = [](std::uint16_t r, std::uint16_t c, std::string_view bytes) {
    return biff(0x00D6, Bytes()
                            .u16(r)
                            .u16(c)
                            .u16(15)
                            .u16(static_cast<std::uint16_t>(bytes.size()))
                            .raw(std::string(bytes))
                            .u8(1)
                            .u8(0)
                            .u8(1)
                            .out);
  };
  struct Case {
    std::uint16_t code_page;
    std::string sheet, text;  // as the file holds them
    std::string shown_sheet, shown_text;
  };
  const Case cases[] = {
      {1252, "Donn\xE9" "es", "caf\xE9", "Donn\u00E9es", "caf\u00E9"},
      // Letters the code page composes with a following mark, the last of each text too.
      {1258, "Vi\xD2t", "a\xEC", "V\u1EC9t", "\u00E1"},
      {10000, "Caf\x8E", "\xA5 \x8A", "Caf\u00E9", "\u2022 \u00E4"},
      {1251, "\xCF\xF0\xE8", "\xC2\xE5\xF1", "\u041F\u0440\u0438", "\u0412\u0435\u0441"},
      // UTF-16, where writers keep plain ASCII texts in one byte a letter.
      {1200, std::string("\x11\x04\x30\x04", 4), std::string("G\0\xE1\0b\0", 6), "\u0411\u0430", "G\u00E1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    XlsBook book{.sheets = {{c.sheet,
                             {label(0, 0, "Format"), rich(0, 1, "Value"), label(0, 2, "0"), label(1, 0, c.text),
                              rich(1, 1, c.text), label(1, 2, "Format")},
                             2,
                             3}},
                 .biff5 = true,
                 .code_page = c.code_page};
    write_compound(path, {{u"Book", xls_workbook_stream(book)}});
    EXPECT_EQ(show(load_xlsx(path, c.shown_sheet, 0)),
              fmt::format("Format:Text Value:Text 0:Text\nt:{} | t:{} | t:Format", c.shown_text, c.shown_text));
  }
  XlsBook greek{.sheets = {{"S", {label(0, 0, "x")}, 1, 1}}, .biff5 = true, .code_page = 10006};
  write_compound(path, {{u"Book", xls_workbook_stream(greek)}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: XLS: cannot open " + path + ": its texts are in code page 10006, which cannot be read");
}

// Workbooks laid out as writers other than the usual one lay them out.
TEST(LoadXls, LayoutsOfOtherWriters) {
  TempDir dir;
  const std::string path = dir / "other.xls";
  const std::string plain = xls_workbook_stream({{"S", {xls_string(0, 0, 0), xls_rk(1, 0, (5u << 2) | 2)}, 2, 1}},
                                                {"N"}, false);
  // The stream's name in another letter case; a short workbook in the small-stream area
  // behind another stream.
  write_compound(path, {{u"WORKBOOK", plain}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "N:Int\ni:5");
  XlsBook small{.sheets = {{"S", {xls_string(0, 0, 0), xls_rk(1, 0, (6u << 2) | 2)}, 2, 1}},
                .strings = {"N"},
                .padded = false};
  write_compound(path, {{u"\x05SummaryInformation", std::string(300, 'S')}, {u"Workbook", xls_workbook_stream(small)}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "N:Int\ni:6");

  // A sheet with a chart inside it, whose own records are no cells of the sheet, and a
  // chart sheet; a sheet of any declared range.
  const std::string embedded_chart = bof(0x0020) + xls_number(0, 0, 99) + xls_number(5, 5, 99) + biff(0x000A, "");
  write_xls(path, xls_workbook_stream({{"Data", {xls_string(0, 0, 0), embedded_chart, xls_rk(1, 0, (7u << 2) | 2)},
                                        3'000'000'000u, 0},
                                       {"Chart", {xls_number(0, 0, 1)}, 0, 0, false, 2}},
                                      {"N"}, false));
  EXPECT_EQ(show(load_xlsx(path, std::string("Data"), 0)), "N:Int\ni:7");
  EXPECT_EQ(show(load_xlsx(path, std::string("Chart"), 0)), "");

  // A shared string split by a CONTINUE record, the characters after it two bytes each.
  Bytes sst, continued;
  sst.u32(2).u32(2).raw(biff8_text(u"First")).u16(6).u8(0).raw("Dou", 3);
  continued.u8(1).u16(u'b').u16(u'l').u16(0x00E9).raw(biff8_text(u"Last"));
  XlsBook split{.sheets = {{"S", {xls_string(0, 0, 0), xls_string(1, 0, 1), xls_string(2, 0, 2)}, 3, 1}},
                .sst = biff(0x00FC, sst.out) + biff(0x003C, continued.out)};
  write_xls(path, xls_workbook_stream(split));
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "First:Text\nt:Doubl\u00E9\nt:Last");
}

TEST(LoadXls, ProbingAndFailures) {
  TempDir dir;
  write_xls(dir / "book.bin", xls_workbook_stream({{"S", {xls_rk(0, 0, (5u << 2) | 2)}, 1, 1}}, {}, false));
  EXPECT_EQ(show(load_xlsx(dir / "book.bin", std::nullopt, 0)), "5:Text");
  write_file(dir / "bad.xls", "not a workbook");
  EXPECT_EQ(show(load_xlsx(dir / "bad.xls", std::nullopt, 0)),
            "error: Excel error: XLS: cannot open " + (dir / "bad.xls") + ": cannot read it as an XLS file");

  // A header whose byte order mark, sector size or mini-sector size no writer makes.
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

// What the workbook stream holds that cannot be read is said, with where it was met.
TEST(LoadXls, RefusalsSayWhy) {
  TempDir dir;
  const std::string path = dir / "refused.xls";
  const std::string cells = xls_string(0, 0, 0) + xls_rk(1, 0, (5u << 2) | 2);
  const std::string stream = xls_workbook_stream({{"S", {cells}, 2, 1}}, {"N"}, false);
  const std::size_t sheet_at = stream.rfind(bof(0x0010));
  struct Case {
    std::string stream;
    std::string shown;
  };
  const Case cases[] = {
      // The FILEPASS record comes before anything else it makes unreadable.
      {xls_workbook_stream(XlsBook{.sheets = {{"S", {cells}, 4'123'154'242u, 47685}},
                                   .strings = {"N"},
                                   .globals = biff(0x002F, Bytes().u16(1).zeros(52).out)}),
       "XLS: " + path + " is password-protected"},
      {biff(0x0409, Bytes().u16(0).u16(0x0100).u16(0).out) + biff(0x000A, ""),
       "XLS: cannot open " + path + ": the workbook is in BIFF4, written before 1993, older than the BIFF5 and "
                                    "BIFF8 workbooks this reader reads"},
      {biff(0x0809, Bytes().u16(0x0300).u16(5).out),
       "XLS: cannot open " + path + ": its BOF record names BIFF version 0x0300, not BIFF5 or BIFF8"},
      {stream.substr(0, stream.size() - 10),
       fmt::format("XLS: cannot read sheet S: record 0x027E at offset {} runs past the end of the workbook stream",
                   stream.size() - 18)},
      {xls_workbook_stream({{"S", {xls_string(0, 0, 0), xls_string(1, 0, 5)}, 2, 1}}, {"N"}, false),
       "XLS: cannot read sheet S: the cell in row 2, column 1 names shared string 5 of 1"},
      {xls_workbook_stream({{"S", {xls_string(0, 0, 0), biff(0x0203, Bytes().u16(1).u16(0).u16(15).u32(0).out)}, 2, 1}},
                           {"N"}, false),
       fmt::format("XLS: cannot read sheet S: record 0x0203 at offset {} of the workbook stream is cut short",
                   sheet_at + bof(0x0010).size() + 18 + xls_string(0, 0, 0).size())},
  };
  for (const Case& c : cases) {
    write_xls(path, c.stream);
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "error: Excel error: " + c.shown);
  }
}

TEST(LoadXls, DamagedCompoundFiles) {
  TempDir dir;
  const std::string path = dir / "damaged.xls";
  const auto boolerr = biff(0x0205, Bytes().u16(1).u16(0).u16(15).u8(0).u8(0).out);
  const std::string stream =
      xls_workbook_stream({{"B", {xls_string(0, 0, 0), xls_rk(1, 0, (1u << 2) | 2), boolerr}, 2, 1}}, {"Flag"}, false);

  write_xls(path, stream);
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Flag:Bool\nb:false");

  // A small stream beside the workbook, as writers store document summaries, is sound.
  write_xls(path, stream, 200);
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Flag:Bool\nb:false");

  // Each damage of the compound file is refused before a stream is read.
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
      // Below the cutoff, the workbook would lie in the small-stream area.
      {workbook_size, 4000, "the workbook stream ends after 2 small sectors, short of its 4000 bytes"},
      {fat(1), 1, "the directory comes back to sector 1"},
      {0x4C, 9999, "the allocation table names sector 9999, past the end of the file"},
      {0x4C + 4, 0, "the allocation table comes back to sector 0"},
      {0x48, 1, "the allocation table index names sector 4294967294, past the end of the file"},
      {1024 + 64, 200, "directory entry 0 has a name of 200 bytes, more than 64"},
  };
  for (const Damage& damage : damages) {
    std::string file = sound;
    file.replace(damage.at, 4, Bytes().u32(damage.value).out);
    write_file(path, file);
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
              "error: Excel error: XLS: cannot open " + path + ": " + damage.fault)
        << damage.fault;
  }

  // The small-stream table is read only for a stream that lives in it: a table no stream
  // read uses may be damaged, or counted by the header and never written.
  for (const std::uint32_t first : {1u, 0xFFFFFFFEu}) {
    std::string file = sound;
    file.replace(0x3C, 4, Bytes().u32(first).out);
    write_file(path, file);
    EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "Flag:Bool\nb:false") << first;
  }
  XlsBook small{.sheets = {{"B", {xls_string(0, 0, 0), xls_rk(1, 0, (5u << 2) | 2)}, 2, 1}},
                .strings = {"N"},
                .padded = false};
  write_compound(path, {{u"Workbook", xls_workbook_stream(small)}});
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)), "N:Int\ni:5");
  std::string file = read_file(path);
  file.replace(0x3C, 4, Bytes().u32(1).out);
  write_file(path, file);
  EXPECT_EQ(show(load_xlsx(path, std::nullopt, 0)),
            "error: Excel error: XLS: cannot open " + path +
                ": sector 1 lies in both the directory and the small-stream table");
}

// Workbooks of BIFF2, BIFF3 and BIFF4 are a bare workbook stream, which is refused by its
// version, whatever the file's name.
TEST(LoadXls, OlderWorkbooksAreRefusedByTheirVersion) {
  TempDir dir;
  const std::string cells = xls_number(0, 0, 1) + biff(0x000A, "");
  const struct {
    std::uint16_t bof;
    int version;
  } cases[] = {{0x0009, 2}, {0x0209, 3}, {0x0409, 4}};
  for (const auto& c : cases) {
    for (const std::string name : {"old.xls", "OLD.XLS", "old"}) {
      write_file(dir / name, biff(c.bof, Bytes().u16(0).u16(0x0010).u16(0).out) + cells);
      EXPECT_EQ(show(load_xlsx(dir / name, std::nullopt, 0)),
                fmt::format("error: Excel error: XLS: cannot open {}: the workbook is in BIFF{}, written before 1993, "
                            "older than the BIFF5 and BIFF8 workbooks this reader reads",
                            dir / name, c.version));
    }
  }
}

// The findings the fuzzer kept (the first byte chose the header row) read, or are
// refused with a reason.
TEST(LoadXls, KeptFuzzFindings) {
  TempDir dir;
  std::size_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FOLV_FUZZ_REGRESSIONS "/xls")) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string path = dir / "finding.xls";
    write_file(path, read_file(entry.path().string()).substr(1));
    const std::string shown = show(load_xlsx(path, std::nullopt, 0));
    EXPECT_TRUE(!shown.starts_with("error: ") || shown.starts_with("error: Excel error: XLS: cannot ")) << shown;
    ++found;
  }
  EXPECT_GT(found, 0u);
}

}  // namespace
}  // namespace folv::vdp
