/*
 * Runs apply_formatter over one table, where a row gives an input text, a formatter and the exact
 * text expected back. The function returns plain text and no error, so a value that its formatter
 * can't read, or a date pattern that can't be filled, is expected back unchanged. The rows
 * therefore pin both the converted forms and the limits of what counts as a number or a date. Rows
 * don't depend on one another, so a new case needs only a new row.
 */
#include "formatter.hpp"

#include <gtest/gtest.h>

namespace folv::vdp {
namespace {

using core::Formatter;
namespace f = core::formatter;

// Leaving out the separator turns grouping off. With two decimals and a comma, "1e3" becomes
// "1,000.00".
Formatter number(std::uint8_t decimals, std::optional<char32_t> sep = std::nullopt) { return f::Number{decimals, sep}; }
// The first pattern reads the value and the second writes it. If either step fails, the input
// comes back as it was.
Formatter date(const char* in, const char* out) { return f::Date{in, out}; }

TEST(ApplyFormatter, ResultTable) {
  // 255 is the largest count a std::uint8_t can hold, so this row expects the longest fraction
  // that can be asked for: 257 characters with the leading "0.".
  const std::string digits255 = "0." + std::string(255, '0');
  const struct {
    const char* value;
    Formatter formatter;
    // Owns its text, because digits255 is built at run time while the other expectations are
    // literals.
    std::string result;
  } cases[] = {
      {"anything", f::None{}, "anything"},
      // Numbers: the exact binary value rounded half to even, then grouped.
      {"1234567.891", number(2, U','), "1,234,567.89"},
      {"-1234", number(0, U','), "-1,234"},
      {"999.5", number(0, U','), "1,000"},
      {"123", number(0, U','), "123"},
      {"0.125", number(2), "0.12"},
      {"0.375", number(2), "0.38"},
      {"2.5", number(0), "2"},
      {"0.5", number(0), "0"},
      {"1.005", number(2), "1.00"},
      {"0.1", number(20), "0.10000000000000000555"},
      {"0", number(255), digits255},
      {"-0.001", number(2), "-0.00"},
      {"-0", number(1), "-0.0"},
      {"+.5e1", number(1), "5.0"},
      {"5.", number(0), "5"},
      {"1e3", number(2, U','), "1,000.00"},
      {"1234.5", number(1, U'.'), "1.234.5"},
      {"1234567", number(0, U'\u00a0'), "1\u00a0234\u00a0567"},
      {"1e400", number(2, U','), "inf"},
      {"-1e-400", number(2), "-0.00"},
      {"nan", number(2), "NaN"},
      {"-NaN", number(2), "NaN"},
      {"-Infinity", number(2, U','), "-inf"},
      {"INF", number(2), "inf"},
      // Not numbers: unchanged.
      {"1,234", number(2, U','), "1,234"},
      {" 12", number(2), " 12"},
      {"12 ", number(2), "12 "},
      {"", number(2), ""},
      {".", number(2), "."},
      {"1e", number(2), "1e"},
      {"1.2.3", number(2), "1.2.3"},
      {"0x10", number(2), "0x10"},
      {"nan(1)", number(2), "nan(1)"},
      {"infinit", number(2), "infinit"},
      // Dates: read strictly, written with English names.
      {"2024-03-05", date("%Y-%m-%d", "%d/%m/%Y"), "05/03/2024"},
      {"03/05/2024", date("%m/%d/%Y", "%Y-%m-%d"), "2024-03-05"},
      {"2024-03-05T10:30:00", date("%Y-%m-%dT%H:%M:%S", "%Y-%m-%d"), "2024-03-05"},
      {"5 mar 2024", date("%d %b %Y", "%A %d %B %Y, Q%q, week %V, day %j"),
       "Tuesday 05 March 2024, Q1, week 10, day 065"},
      {"Tue 2024-03-05", date("%a %Y-%m-%d", "%a %b %e %%"), "Tue Mar  5 %"},
      {"2024-02-30", date("%Y-%m-%d", "%d/%m/%Y"), "2024-02-30"},
      {"2024-13-01", date("%Y-%m-%d", "%d/%m/%Y"), "2024-13-01"},
      {"Mon 2024-03-05", date("%a %Y-%m-%d", "%d/%m/%Y"), "Mon 2024-03-05"},
      {"2024-03", date("%Y-%m", "%d/%m/%Y"), "2024-03"},
      {"2024-03-05x", date("%Y-%m-%d", "%d/%m/%Y"), "2024-03-05x"},
      {"05/03/2024", date("%Y-%m-%d", "%d/%m/%Y"), "05/03/2024"},
      {"2024-03-05", date("%Y-%m-%Q", "%d/%m/%Y"), "2024-03-05"},
      {"", date("%Y-%m-%d", "%d/%m/%Y"), ""},
      // Output patterns that a date cannot fill leave the value as it was.
      {"2024-03-05", date("%Y-%m-%d", "%d %H:%M"), "2024-03-05"},
      {"2024-03-05", date("%Y-%m-%d", "%d %z"), "2024-03-05"},
      {"2024-03-05", date("%Y-%m-%d", "%d %Q"), "2024-03-05"},
      {"2024-03-05", date("%Y-%m-%d", "%d%"), "2024-03-05"},
      // Padding counts characters, not bytes, and never cuts.
      {"-5", f::PadZero{4}, "00-5"},
      {"abc", f::PadZero{5}, "00abc"},
      {"", f::PadZero{3}, "000"},
      {"123456", f::PadZero{4}, "123456"},
      {"é", f::PadZero{3}, "00é"},
      {"x", f::PadZero{0}, "x"},
      {"mid", f::PrefixSuffix{"<", ">"}, "<mid>"},
      {"", f::PrefixSuffix{"<", ">"}, "<>"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // value tells which row failed.
    EXPECT_EQ(apply_formatter(c.formatter, c.value), c.result) << "value \"" << c.value << '"';
  }
}

}  // namespace
}  // namespace folv::vdp
