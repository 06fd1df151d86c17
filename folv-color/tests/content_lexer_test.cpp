/*
 * Checks the helpers that read and write content streams at token level: the lexer, the skipping
 * of arrays and dictionaries, name decoding, the lookup of colour space names and the formatting
 * of colour operators. The lexer hands out byte offsets into the content and leaves names
 * undecoded; escapes are resolved when a name is looked up. The expected strings therefore show
 * the raw text of the tokens.
 */
#include "content/content_lexer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "content/color_operator.hpp"
#include "spaces/color_space.hpp"
#include "folv/core/text.hpp"

namespace folv::color {
namespace {

using TokenKind = ContentTokenKind;

// Indexed by the numeric value of ContentTokenKind, so the order has to match that enumeration.
constexpr std::string_view kKinds[] = {"End",        "BadNumber", "Number",    "Name", "String",   "ArrayOpen",
                                       "ArrayClose", "DictOpen",  "DictClose", "Word", "Delimiter"};

// Every token of the content as kind(text), numbers with their value; or the error's message.
std::string tokens(std::string_view content) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    auto token = next_content_token(content, at);
    // An error replaces the tokens gathered so far, so a failing row holds nothing but the
    // message.
    if (!token) return token.error().message();
    if (token->kind == TokenKind::End) return out;
    if (!out.empty()) out += ' ';
    out += fmt::format("{}({})", kKinds[static_cast<std::size_t>(token->kind)],
                       content.substr(token->start, token->end - token->start));
    if (token->kind == TokenKind::Number) out += "=" + core::text::display(token->number);
    // Reading resumes at the end offset of this token. Blanks and comments in between belong to no
    // token and so do not show in the output.
    at = token->end;
  }
}

TEST(ContentLexer, Tokens) {
  // Badly formed numbers such as 1.2.3 or a lone minus are tokens, not errors, which leaves the
  // decision to the caller; stray closers come out as Delimiter in the same way. Strings and hex
  // strings without an end do stop the lexer. In "/A#20B\x80x" the escape and the raw byte stay as
  // written.
  const std::pair<std::string, std::string> cases[] = {
      {"1 0 0 rg", "Number(1)=1 Number(0)=0 Number(0)=0 Word(rg)"},
      {"  % a comment\n-.5 +3. 1.2.3 - 12a", "Number(-.5)=-0.5 Number(+3.)=3 BadNumber(1.2.3) BadNumber(-) Word(12a)"},
      {"(a (b) \\) c)Tj", "String((a (b) \\) c)) Word(Tj)"},
      {"<00ff><</A/B>>", "String(<00ff>) DictOpen(<<) Name(/A) Name(/B) DictClose(>>)"},
      {"[1/P0]) } { > /",
       "ArrayOpen([) Number(1)=1 Name(/P0) ArrayClose(]) Delimiter()) Delimiter(}) Delimiter({) "
       "Delimiter(>) Name(/)"},
      {"/A#20B\x80x cs", "Name(/A#20B\x80x) Word(cs)"},
      {"", ""},
      {"(open", "malformed: unterminated literal string"},
      {"(\\", "malformed: unterminated literal string"},
      {"<00", "malformed: unterminated hex string"},
      {"<", "malformed: unterminated hex string"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(tokens(content), expected) << content;
}

TEST(ContentLexer, CompoundValuesAndNames) {
  const std::string_view nested = "[1 [2 <</A [3]>>] 4] 0 d";
  // The third argument is the offset just behind the opening bracket, and the result is the offset
  // just behind the matching closer, here 20.
  EXPECT_EQ(skip_compound_value(nested, TokenKind::ArrayOpen, 1).value(),
            std::string_view("[1 [2 <</A [3]>>] 4]").size());
  // The ">>" ends the array although "]" was due: closers lower the depth whatever their kind. It
  // occupies bytes 3 and 4, hence 5.
  EXPECT_EQ(skip_compound_value("[1 >> x", TokenKind::ArrayOpen, 1).value(), 5u);  // closers are not matched
  EXPECT_EQ(skip_compound_value("[1 2", TokenKind::ArrayOpen, 1).error().message(),
            "malformed: unterminated array or dictionary");
  EXPECT_EQ(skip_compound_value("[(x", TokenKind::ArrayOpen, 1).error().message(),
            "malformed: unterminated literal string");
  // A number opens nothing, so the given offset comes back unchanged.
  EXPECT_EQ(skip_compound_value("1 2", TokenKind::Number, 1).value(), 1u);

  EXPECT_EQ(decode_name("A#20B").value(), "A B");
  EXPECT_EQ(decode_name("Cs#5f1").value(), "Cs_1");
  EXPECT_EQ(decode_name("A#2").error().message(), "malformed: invalid #xx escape in name");
  EXPECT_EQ(decode_name("A#zz").error().message(), "malformed: invalid #xx escape in name");
  // The escape itself is valid, but the byte FF cannot occur in UTF-8.
  EXPECT_EQ(decode_name("A#FF").error().message(), "malformed: colour space name is not UTF-8");
}

TEST(ContentLexer, ColourSpaceNames) {
  NamedColorSpaces named;
  // Mapped to CMYK on purpose: the result shows that a named entry wins over the device space of
  // the same name.
  named.emplace("DeviceRGB", PdfColorSpace{PdfColorSpace::DeviceCMYK{}});
  named.emplace("Cs 1", PdfColorSpace{PdfColorSpace::DeviceGray{}});
  EXPECT_EQ(resolve_color_space_name(named, "DeviceRGB").value().kind(), PdfColorSpace::Kind::DeviceCMYK);
  // Entries are stored under decoded names, so "Cs#201" has to become "Cs 1" before the lookup.
  EXPECT_EQ(resolve_color_space_name(named, "Cs#201").value().kind(), PdfColorSpace::Kind::DeviceGray);
  EXPECT_EQ(resolve_color_space_name({}, "DeviceRGB").value().kind(), PdfColorSpace::Kind::DeviceRGB);
  EXPECT_EQ(resolve_color_space_name({}, "Pattern").value(), PdfColorSpace{PdfColorSpace::Pattern{}});
  // The short name that parse_color_space accepts is unknown to this lookup.
  EXPECT_EQ(resolve_color_space_name({}, "RGB").error().message(), "malformed: unknown colour space /RGB");
  EXPECT_EQ(resolve_color_space_name({}, "Unknown").error().message(), "malformed: unknown colour space /Unknown");
  EXPECT_EQ(resolve_color_space_name({}, "A#2").error().message(), "malformed: invalid #xx escape in name");
}

TEST(ColorOperator, FiveDecimalsAtMost) {
  struct Case {
    std::vector<float> components;
    std::optional<std::string_view> name;
    std::string_view op;
    std::string expected;
  };
  // Values are rounded, not cut: 0.123456 gives 0.12346. Trailing zeros go, and both a tiny value
  // and negative zero print as plain 0. A pattern name keeps its slash and stands between the
  // numbers and the operator.
  const Case cases[] = {
      {{0, 0, 0, 1}, std::nullopt, "k", "0 0 0 1 k"},
      {{0.2F, 0.35F, 0, 0.1F}, std::nullopt, "K", "0.2 0.35 0 0.1 K"},
      {{0.123456F}, std::nullopt, "g", "0.12346 g"},
      {{1, 0.5F, 0}, std::nullopt, "RG", "1 0.5 0 RG"},
      {{0.000001F}, std::nullopt, "g", "0 g"},
      {{-0.0F}, std::nullopt, "g", "0 g"},
      {{0.1F, 0.2F, 0.3F, 0}, "/P0", "scn", "0.1 0.2 0.3 0 /P0 scn"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_color_operator(c.components, c.name, c.op), c.expected);
}

}  // namespace
}  // namespace folv::color
