#include "folv/core/utf8.hpp"

#include <gtest/gtest.h>

namespace folv::core {
namespace {

// The boundaries of each sequence length, and every way a sequence can be ill-formed.
TEST(Utf8, ValidTexts) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xC2\x80 \xDF\xBF", true},                       // U+0080, U+07FF
      {"\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80", true},  // U+0800, U+D7FF, U+E000
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},       // U+10000, U+10FFFF
      {"\xC0\xAF", false},                               // overlong '/'
      {"\xE0\x9F\xBF", false},                           // overlong U+07FF
      {"\xF0\x8F\xBF\xBF", false},                       // overlong U+FFFF
      {"\xED\xA0\x80", false},                           // a surrogate
      {"\xF4\x90\x80\x80", false},                       // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},          // a lone continuation byte
      {"ab\xE2\x82", false},    // cut short at the end
      {"\xE2\x28\xA1", false},  // a continuation byte missing
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << ::testing::PrintToString(text);
}

TEST(Utf8, EncodesEachLength) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'\0', std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [c, bytes] : cases) {
    std::string out = "x";
    append_utf8(out, c);
    EXPECT_EQ(out, "x" + std::string(bytes)) << static_cast<std::uint32_t>(c);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace folv::core
