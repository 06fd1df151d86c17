/*
 * Checks how a placeholder syntax, either a preset or custom delimiters with an optional capture
 * pattern, becomes a regex that finds names in text. One table pins the pattern text and that it
 * compiles; the next runs the compiled regex through find and compares the span and name of the
 * match. The last tests cover a search resumed from an offset, text that is not valid UTF-8, and
 * capture patterns that cannot compile, which come back as an error value.
 */
#include "folv/vdp/placeholder.hpp"

#include <gtest/gtest.h>

namespace folv::vdp {
namespace {

using core::PlaceholderPreset;
using core::PlaceholderSyntax;
using core::placeholder_syntax::Custom;
using core::placeholder_syntax::Preset;

TEST(PlaceholderPattern, TextOfEverySyntax) {
  const struct {
    PlaceholderSyntax syntax;
    const char* pattern;
  } cases[] = {
      {Preset{PlaceholderPreset::AtAt}, R"(@@([\w.:-]+)@@)"},
      {Preset{PlaceholderPreset::DoubleBrace}, R"(\{\{([\w.:-]+)\}\})"},
      {Preset{PlaceholderPreset::DollarBrace}, R"(\$\{([\w.:-]+)\})"},
      {Preset{PlaceholderPreset::AngleAngle}, R"(<<([\w.:-]+)>>)"},
      {Custom{"[[", "]]", std::nullopt}, R"(\[\[([\w.:-]+)\]\])"},
      {Custom{"%", "%", "[A-Z]+"}, "%([A-Z]+)%"},
      {Custom{"", "", std::nullopt}, R"(([\w.:-]+))"},
      {Custom{"<", ">", ""}, "<()>"},
      {Custom{"«", "»", std::nullopt}, R"(«([\w.:-]+)»)"},
      {Custom{"#$&()*+-.?[\\]^{|}~", "", "x"}, R"(\#\$\&\(\)\*\+\-\.\?\[\\\]\^\{\|\}\~(x))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placeholder_pattern_text(c.syntax), c.pattern);
    EXPECT_TRUE(compile_placeholder_regex(c.syntax).has_value()) << c.pattern;
  }
}

TEST(PlaceholderRegex, FindsNamesOfItsOwnSyntaxOnly) {
  const struct {
    PlaceholderSyntax syntax;
    const char* text;
    // Start and end are byte offsets, the end one past the match: in "x «Name» y" each guillemet
    // takes two bytes, so the match runs from 2 to 10.
    std::optional<PlaceholderMatch> found;
  } cases[] = {
      {Preset{PlaceholderPreset::AtAt}, "Dear @@first.name@@,", PlaceholderMatch{5, 19, "first.name"}},
      {Preset{PlaceholderPreset::AtAt}, "Dear @@first name@@,", std::nullopt},
      {Preset{PlaceholderPreset::DollarBrace}, "No. ${counter:serial}", PlaceholderMatch{4, 21, "counter:serial"}},
      {Preset{PlaceholderPreset::DoubleBrace}, "{{a-b}}", PlaceholderMatch{0, 7, "a-b"}},
      {Custom{"%", "%", "[A-Z]+"}, "%name% %NAME%", PlaceholderMatch{7, 13, "NAME"}},
      {Custom{"<", ">", ""}, "a<>b", PlaceholderMatch{1, 3, ""}},
      // Unicode-aware \w: letters and digits of any script.
      {Preset{PlaceholderPreset::AngleAngle}, "<<Straße_名٣>>", PlaceholderMatch{0, 17, "Straße_名٣"}},
      {Custom{"«", "»", std::nullopt}, "x «Name» y", PlaceholderMatch{2, 10, "Name"}},
      // Every escaped delimiter character is matched literally.
      {Custom{"#$&()*+-.?[\\]^{|}~", "", "x"}, "#$&()*+-.?[\\]^{|}~x", PlaceholderMatch{0, 19, "x"}},
  };
  for (const auto& c : cases) {
    auto regex = compile_placeholder_regex(c.syntax);
    ASSERT_TRUE(regex.has_value()) << c.text;
    EXPECT_EQ(regex->find(c.text), c.found) << c.text;
  }
}

TEST(PlaceholderRegex, FindResumesAfterAnOffsetAndSurvivesBadUtf8) {
  auto regex = compile_placeholder_regex(Preset{PlaceholderPreset::AtAt});
  ASSERT_TRUE(regex.has_value());
  // The placeholders lie at bytes 0 to 4 and 8 to 12 with the invalid byte at 6, so the search
  // from 5 has to pass over it to reach b.
  const std::string text = "@@a@@ \xff @@b@@";
  EXPECT_EQ(regex->find(text)->name, "a");
  EXPECT_EQ(regex->find(text, 5)->name, "b");
  EXPECT_EQ(regex->find(text, text.size()), std::nullopt);
  EXPECT_EQ(regex->find(text, text.size() + 1), std::nullopt);
}

TEST(PlaceholderRegex, FaultyCapturePatternIsARegexError) {
  // The capture goes into the pattern unescaped, unlike the delimiters. The last one, a single
  // backslash, gives @(\)@, where it escapes the closing parenthesis and leaves the group open.
  for (const char* capture : {"(", "[a-", "*x", "\\"}) {
    auto regex = compile_placeholder_regex(Custom{"@", "@", capture});
    ASSERT_FALSE(regex.has_value()) << capture;
    EXPECT_EQ(regex.error().kind(), VdpError::Kind::Regex);
    EXPECT_TRUE(regex.error().message().starts_with("regex error: ")) << regex.error().message();
  }
}

}  // namespace
}  // namespace folv::vdp
