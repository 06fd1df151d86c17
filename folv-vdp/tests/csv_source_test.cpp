/*
 * Checks the loading of delimited text files into columns and records, from parsing through type
 * inference to the cells. Each case writes a file to a temporary directory, loads it, and compares
 * the printed dataset or error with the expected text. Beyond plain loading, the tests fix how
 * many records the types are inferred from, which line an error names, and the size limits on
 * file, record and field. The tab-separated loader gets one test for its separator.
 */
#include <gtest/gtest.h>

#include "folv/vdp/datasource.hpp"
#include "source_files.hpp"

namespace folv::vdp {
namespace {

using testing::show;
using testing::TempDir;
using testing::write_file;

// In "types", qty holds only 1 and 0 and so becomes Bool. In "repeated header", types are inferred
// by position, Int from 7 and Text from x, but both columns then show x: the later field has
// replaced the earlier one of the same name, and x under Int falls back to text. A header without
// records leaves its columns as Text, and missing headers are replaced by col0, col1 and so on.
TEST(LoadCsv, ReadsRecordsAndInfersTypes) {
  const struct {
    std::string_view name;
    std::string_view text;
    bool has_header;
    std::string_view shown;
  } cases[] = {
      {"types", "name,qty,price\nAnn,1,1.50\nBob,0,2.00\n", true,
       "name:Text qty:Bool price:Float\n"
       "t:Ann | b:true \"1\" | f:1.5 \"1.50\"\n"
       "t:Bob | b:false \"0\" | f:2 \"2.00\""},
      {"empty fields", "i,f,d,t,b\n2,1.5,2024-01-15,x,yes\n,,,,\n", true,
       "i:Int f:Float d:Date t:Text b:Bool\n"
       "i:2 | f:1.5 | t:2024-01-15 | t:x | b:true \"yes\"\n"
       "t: | t: | t: | t: | b:false \"\""},
      {"header only", "a,b\n", true, "a:Text b:Text"},
      {"empty file", "", true, ""},
      {"only blank lines", "\n\r\n\n", false, ""},
      {"no header", "a,b\nc,d", false, "col0:Text col1:Text\nt:a | t:b\nt:c | t:d"},
      {"repeated header", "id,id\n7,x\n", true, "id:Int id:Text\nt:x | t:x"},
      {"byte-order mark", "\xEF\xBB\xBFname\nAnn\n", true, "name:Text\nt:Ann"},
      {"line ends CR, LF, CR LF", "a\rx\ny\r\nz", true, "a:Text\nt:x\nt:y\nt:z"},
      {"blank lines between records", "a,b\n\n1,2\n\n\n3,4\n", true, "a:Int b:Int\ni:1 | i:2\ni:3 | i:4"},
      {"quoted fields", "a,b\n\"x,\"\"y\"\"\",\"line\r\nbreak\"\n\"\",z\n", true,
       "a:Text b:Text\nt:x,\"y\" | t:line\r\nbreak\nt: | t:z"},
      {"spaces are kept", "a\n 1\n", true, "a:Text\nt: 1"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / "data.csv";
    // The same path is written anew for each case, so every load must read the file afresh.
    write_file(path, c.text);
    EXPECT_EQ(show(load_csv(path, ',', c.has_header)), c.shown) << c.name;
  }
}

TEST(LoadCsv, TheSampleIsTheFirstFiftyRecords) {
  TempDir dir;
  std::string text = "n\n";
  // The fifty numbers run from 2 to 51, so records[49] holds 51. "N/A" is the 51st record, just
  // outside the sample: it cannot turn the column into Text, and its own cell falls back to text.
  for (int i = 0; i < 50; ++i) text += std::to_string(i + 2) + "\n";
  text += "N/A\n";
  write_file(dir / "d.csv", text);
  auto loaded = load_csv(dir / "d.csv", ',', true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->columns[0].column_type, ColumnType::Int);
  EXPECT_EQ(show(*loaded->records[49].find("n")), "i:51");
  EXPECT_EQ(show(*loaded->records[50].find("n")), "t:N/A");
}

TEST(LoadCsv, Failures) {
  const struct {
    std::string_view name;
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"one field more", "a,b\n1,2,3\n",
       "CSV parse error: the record on line 2 has 3 fields, but the first record has 2"},
      {"one field fewer", "a,b\n1,2\n\n3\n",
       "CSV parse error: the record on line 4 has 1 fields, but the first record has 2"},
      {"a line of spaces", "a,b\n   \n",
       "CSV parse error: the record on line 2 has 1 fields, but the first record has 2"},
      {"invalid UTF-8", "a,b\nx,\xC3\x28\n", "CSV parse error: invalid UTF-8 in field 2 of the record on line 2"},
      // A quote never closed would swallow the records after it.
      {"a quote never closed", "a,b\n1,2\n3,\"4\n5,6\n7,8\n", "CSV parse error: the quote opened on line 3 is never closed"},
      {"a quote opened on a later line of its record", "a,b\n1,\"2\n2\",\"x\n",
       "CSV parse error: the quote opened on line 3 is never closed"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir / "bad.csv", c.text);
    EXPECT_EQ(show(load_csv(dir / "bad.csv", ',', true)), "error: " + std::string(c.error)) << c.name;
  }
  EXPECT_EQ(show(load_csv(dir / "missing.csv", ',', true)),
            "error: CSV parse error: cannot open " + (dir / "missing.csv") + ": No such file or directory");
}

// The file, a record and a field each have a limit, refused with an error that names the
// limit and the file; a value just at its limit loads.
TEST(LoadCsv, RefusesWhatPassesTheLimits) {
  // The record limit counts the line end: "1234,1234,1" is 11 bytes and loads with its newline as
  // 12, while "1234,1234,12" is refused. The field limit applies to the decoded value, so the
  // quoted x"y counts as 3 bytes although it takes 6 in the file. A line break inside quotes
  // counts too, which makes ab, newline, cd 5 bytes.
  const TextSourceLimits small{.file_bytes = 32, .record_bytes = 12, .field_bytes = 4};
  const struct {
    std::string_view name;
    std::string_view text;
    std::string_view error;  // after "CSV parse error: ", {} standing for the path; empty: it loads
  } cases[] = {
      {"fields and records at their limits", "a,b,c\n1234,1234,1\n\"x\"\"y\",12,3\n", ""},
      {"a field past its limit", "a,b,c\nabcde,1,2\n",
       "field 1 of the record on line 2 of {} is longer than the limit of 4 bytes"},
      {"a quoted field past its limit", "a,b,c\n1,2,\"ab\ncd\"\n",
       "field 3 of the record on line 2 of {} is longer than the limit of 4 bytes"},
      {"the last field at the end of the file", "a\nabcde",
       "field 1 of the record on line 2 of {} is longer than the limit of 4 bytes"},
      {"a record past its limit", "a,b,c\n1234,1234,12\n",
       "the record on line 2 of {} is longer than the limit of 12 bytes"},
      {"a line without end", "a,a,a,a,a,a,a,a,a", "the record on line 1 of {} is longer than the limit of 12 bytes"},
      {"a file past its limit", "a\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n",
       "{} is larger than the limit of 32 bytes for a data source"},
  };
  TempDir dir;
  const std::string path = dir / "d.csv";
  for (const auto& c : cases) {
    write_file(path, c.text);
    auto loaded = load_csv(path, ',', true, small);
    // An empty error text marks a case that must load. The message after EXPECT_TRUE is evaluated
    // only on failure, so error() is not called on a loaded dataset.
    if (c.error.empty()) {
      EXPECT_TRUE(loaded) << c.name << ": " << loaded.error().message();
      continue;
    }
    ASSERT_FALSE(loaded) << c.name;
    // The template comes from the table, not from a literal known at compile time, so fmt needs
    // runtime() to accept it.
    EXPECT_EQ(loaded.error().message(), "CSV parse error: " + fmt::format(fmt::runtime(c.error), path)) << c.name;
  }
}

// The default limits: a field of 1 MiB and one byte, and a file over 256 MiB refused from
// its size before a byte of it is read (a sparse file, so the test writes little).
TEST(LoadCsv, DefaultLimits) {
  TempDir dir;
  const std::string field = dir / "field.csv";
  // 1048577 bytes, one more than 1 MiB. The message gives the limit in MiB here, while the small
  // limits above are given in bytes.
  write_file(field, "a\n" + std::string((1 << 20) + 1, 'x') + "\n");
  EXPECT_EQ(show(load_csv(field, ',', true)), "error: CSV parse error: field 1 of the record on line 2 of " + field +
                                                  " is longer than the limit of 1 MiB");
  const std::string big = dir / "big.csv";
  write_file(big, "a\n");
  // 268435457 bytes, one more than the limit. Only the size matters, since the refusal comes ahead
  // of any parsing of the contents.
  std::filesystem::resize_file(big, (std::uint64_t{256} << 20) + 1);
  EXPECT_EQ(show(load_csv(big, ',', true)),
            "error: CSV parse error: " + big + " is larger than the limit of 256 MiB for a data source");
}

TEST(LoadTsv, SplitsOnTabs) {
  TempDir dir;
  // The commas are there to show that they do not split: "b,c" is one column name and "x,y" one
  // value. A lone "1" makes column a Bool.
  write_file(dir / "d.tsv", "a\tb,c\n1\tx,y\n");
  EXPECT_EQ(show(load_tsv(dir / "d.tsv", true)), "a:Bool b,c:Text\nb:true \"1\" | t:x,y");
}

}  // namespace
}  // namespace folv::vdp
