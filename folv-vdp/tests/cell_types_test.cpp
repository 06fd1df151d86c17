/*
 * Checks the way from raw field text to typed cells and back. A column's type is inferred from
 * sample strings, cells are converted by that type, and a cell is turned into text again. The
 * first three tests feed tables straight to one function each, and the last runs the conversion
 * over whole records. Expected cells are written as show() prints them: a letter for the type, the
 * value, and the source text in quotes where it differs from the value's own form.
 */
#include "cell_types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "source_files.hpp"

namespace folv::vdp {
namespace {

using testing::show;

// Empty strings have no say in the type, and a sample of nothing else is Text. "0" and "1" are
// also integers, but Bool is tried first; {"1", "2"} is Int because "2" is no boolean.
// 9223372036854775808 is one past the largest int64, so it falls through to Float. One value that
// fits no common type makes the whole column Text, as "Ann" does beside a date.
TEST(InferColumnType, PrefersBoolThenIntThenFloatThenDate) {
  const struct {
    std::vector<std::string> sample;
    ColumnType type;
  } cases[] = {
      {{}, ColumnType::Text},
      {{"", ""}, ColumnType::Text},
      {{"0", "1", ""}, ColumnType::Bool},
      {{"Yes", "NO", "True", "false"}, ColumnType::Bool},
      {{"1", "2"}, ColumnType::Int},
      {{"007", "+5", "-0", "-9223372036854775808", "9223372036854775807"}, ColumnType::Int},
      {{"9223372036854775808"}, ColumnType::Float},
      {{"+", "-"}, ColumnType::Text},
      {{"1.5", "2"}, ColumnType::Float},
      {{"1.", ".5", "1e5", "-2.5E-3", "inf", "-Infinity", "NaN", "1e400"}, ColumnType::Float},
      {{"."}, ColumnType::Text},
      {{"1e"}, ColumnType::Text},
      {{"0x10"}, ColumnType::Text},
      {{"1,000"}, ColumnType::Text},
      {{" 1"}, ColumnType::Text},
      {{"1 "}, ColumnType::Text},
      {{"2024-01-15", "15/01/2024", "01/15/2024", "2024-01-15T23:59:59"}, ColumnType::Date},
      {{"2024-02-29"}, ColumnType::Date},
      {{"2023-02-29"}, ColumnType::Text},
      {{"2024-01-15T24:00:00"}, ColumnType::Text},
      {{"2024-01-15 10:00:00"}, ColumnType::Text},
      {{"2024-01-15", "Ann"}, ColumnType::Text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(infer_column_type(c.sample), c.type) << ::testing::PrintToString(c.sample);
  }
}

// Int and Float fall back to a text cell when the text is no number, but Bool has no such
// fallback: "maybe" and "" both become false. Numbers out of range still convert, 1e400 to inf and
// 1e-400 to 0, with the source text kept beside them.
TEST(ConvertCell, TypedCellsKeepTheirSourceText) {
  const struct {
    ColumnType type;
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {ColumnType::Int, "007", "i:7 \"007\""},
      {ColumnType::Int, "+5", "i:5 \"+5\""},
      {ColumnType::Int, "-0", "i:0 \"-0\""},
      {ColumnType::Int, "N/A", "t:N/A"},
      {ColumnType::Int, "", "t:"},
      {ColumnType::Float, "1.50", "f:1.5 \"1.50\""},
      {ColumnType::Float, "1e400", "f:inf \"1e400\""},
      {ColumnType::Float, "-1e400", "f:-inf \"-1e400\""},
      {ColumnType::Float, "1e-400", "f:0 \"1e-400\""},
      {ColumnType::Float, "", "t:"},
      {ColumnType::Bool, "1", "b:true \"1\""},
      {ColumnType::Bool, "YES", "b:true \"YES\""},
      {ColumnType::Bool, "0", "b:false \"0\""},
      {ColumnType::Bool, "maybe", "b:false \"maybe\""},
      {ColumnType::Bool, "", "b:false \"\""},
      {ColumnType::Date, "2024-01-15", "t:2024-01-15"},
      {ColumnType::Text, "0042", "t:0042"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(convert_cell(c.type, c.text)), c.shown) << c.text;
}

// Floating values are written out without an exponent, so 1e21 gives 22 digits, and negative zero
// keeps its sign.
TEST(CellToText, ValuesWithoutSourceTextShowTheirOwnForm) {
  const struct {
    CellValue cell;
    std::string_view text;
  } cases[] = {
      {CellValue(), ""},
      {CellValue::boolean(true), "true"},
      {CellValue::integer(-42), "-42"},
      {CellValue::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {CellValue::floating(2.0), "2"},
      {CellValue::floating(1e21), "1000000000000000000000"},
      {CellValue::floating(1e-7), "0.0000001"},
      {CellValue::floating(-0.0), "-0"},
      {CellValue::floating(std::nan("")), "NaN"},
      {CellValue::floating(-INFINITY), "-inf"},
      {CellValue::text("a"), "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_to_text(c.cell), c.text);
}

TEST(ApplyColumnTypes, ConvertsEachCellByItsColumnAndSkipsMissingCells) {
  std::vector<Record> records;
  records.emplace_back(std::vector<std::pair<std::string, CellValue>>{{"n", CellValue::text("07")}});
  // This record has no "n", and its "other" is not among the columns: the first must stay missing
  // instead of being added empty, the second must pass through unchanged.
  records.emplace_back(std::vector<std::pair<std::string, CellValue>>{{"other", CellValue::text("x")}});
  const std::vector<DatasetColumn> columns = {{"n", ColumnType::Int}};
  auto out = apply_column_types(std::move(records), columns);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(show(*out[0].find("n")), "i:7 \"07\"");
  EXPECT_EQ(out[1].find("n"), nullptr);
  EXPECT_EQ(show(*out[1].find("other")), "t:x");
}

}  // namespace
}  // namespace folv::vdp
