#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include "plain_tokens.hpp"

namespace folv::pdf {
namespace {

struct Lexed {
  std::vector<std::pair<QPDFTokenizer::token_type_e, std::string>> tokens;
  // Whether the lexer stopped before the end.
  bool stopped = false;
  qpdf_offset_t after_last = 0;
};

template <class Tokens>
Lexed read_all(Tokens& tokens) {
  Lexed read;
  while (true) {
    const auto token = tokens.next();
    if (!token) {
      read.stopped = true;
      return read;
    }
    if (token->type == QPDFTokenizer::tt_eof) return read;
    read.tokens.emplace_back(token->type, std::string(token->value));
    read.after_last = tokens.after();
    if (token->type == QPDFTokenizer::tt_bad) return read;
  }
}

std::shared_ptr<InputSource> text_source(const std::string& text) {
  return std::make_shared<BufferInputSource>("text", text);
}

// The lexer gives qpdf's tokens, each ending where qpdf's does, up to where it stops; it
// stops exactly where the text is not plain.
TEST(PlainTokens, GivesTheParsersTokensUntilItStops) {
  struct Case {
    std::string text;
    bool stops;
  };
  const std::vector<Case> cases = {
      {"12 0 obj\n<< /Type /Page /Kids [1 0 R 2 0 R] /Count 2 >>\nendobj\n", false},
      {"1 0 obj<</A[+5 -3 .5 -.25 5. 007]/B true/C false/D null>>endobj ", false},
      {"<</S (plain text) /H <48 65 6c6C 6> /E () /X <>>> ", false},
      {"% a comment\r\n[/N1/N2]%another\n/Name\t\f\v", false},
      {std::string("[1\0 2]", 6) + " ", false},
      {"/A#20B ", true},
      {"(a \\(escaped\\) string) ", true},
      {"(nested (parens)) ", true},
      {"(a\rb) ", true},
      {"{ 1 } ", true},
      {"12R ", true},
      {"1.2.3 ", true},
      {". ", true},
      {"- ", true},
      {"<4G> ", true},
      {"> ", true},
      {") ", true},
      {"/ ", true},
      {"endobj", true},  // cut by the end of the input
      {"(open", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto input = text_source(c.text);
    PlainTokens plain(*input, 0);
    const Lexed ours = read_all(plain);
    ParserTokens parsed(text_source(c.text), 0);
    Lexed theirs;
    // qpdf's tokens up to as many as the lexer gave, each with where it ended.
    while (theirs.tokens.size() < ours.tokens.size() + (ours.stopped ? 0 : 1)) {
      const auto token = parsed.next();
      if (token->type == QPDFTokenizer::tt_eof) break;
      theirs.tokens.emplace_back(token->type, std::string(token->value));
      theirs.after_last = parsed.after();
    }
    EXPECT_EQ(ours.stopped, c.stops);
    EXPECT_EQ(ours.tokens, theirs.tokens);
    EXPECT_EQ(ours.after_last, theirs.after_last);
  }
}

// An object larger than the lexer's blocks, a page tree's long /Kids, is read whole.
TEST(PlainTokens, ReadsAcrossBlocks) {
  std::string text = "3 0 obj << /Kids [";
  for (int kid = 0; kid < 100'000; ++kid) text += std::to_string(kid + 1) + " 0 R ";
  text += "] /Name /" + std::string(3000, 'x') + " >> endobj\n";
  const auto input = text_source(text);
  PlainTokens plain(*input, 0);
  const Lexed read = read_all(plain);
  ASSERT_FALSE(read.stopped);
  ASSERT_EQ(read.tokens.size(), 3 + 1 + 2 + 300'000 + 1 + 2 + 1 + 1);
  EXPECT_EQ(read.tokens[6].second, "1");
  EXPECT_EQ(read.tokens[300'005].second, "R");
  EXPECT_EQ(read.tokens[300'008].second, "/" + std::string(3000, 'x'));
  EXPECT_EQ(read.after_last, static_cast<qpdf_offset_t>(text.size() - 1));
}

}  // namespace
}  // namespace folv::pdf
