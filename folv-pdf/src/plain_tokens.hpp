// The tokens of an object stored in the file, read either by a small lexer of our own
// over blocks of the file (PlainTokens) or by qpdf's tokenizer (ParserTokens), both
// giving the same tokens. The readers of stored objects try the lexer first and read the
// object again with qpdf's tokenizer where the lexer stops: qpdf's reads a byte at a
// time through a state machine, which was most of the time an export of a large file
// spent reading its page objects.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <qpdf/InputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace folv::pdf {

// One token as qpdf's tokenizer gives it: its type and its value (a name with its slash,
// a string's bytes, a number's or a keyword's text). The value lives until the next token.
struct Lexeme {
  QPDFTokenizer::token_type_e type = QPDFTokenizer::tt_bad;
  std::string_view value;
};

// The tokens from `offset` on, as qpdf's tokenizer reads them, for as long as they are
// plain: integers, reals, names without '#', strings without escapes, nested
// parentheses or carriage returns, hexadecimal strings, keywords, the brackets of arrays
// and dictionaries, with blanks and comments between them, and the end of the input
// where a token ends before it. At anything else (a brace, a token qpdf calls bad, a
// number qpdf would read as a keyword, a token the end of the input cuts) it gives none,
// and the object is to be read with ParserTokens. The input is read from wherever it was
// left, a block at a time, and holds no more than the token being read and a block.
class PlainTokens {
 public:
  PlainTokens(InputSource& input, qpdf_offset_t offset) : input_(input), start_(offset) {}

  std::optional<Lexeme> next();
  // The offset right after the last token read.
  qpdf_offset_t after() const { return start_ + static_cast<qpdf_offset_t>(at_); }

 private:
  // Whether the byte at `index` is held, reading more of the input when not; false past
  // its end.
  bool has(std::size_t index) { return index < bytes_.size() || read_to(index); }
  bool read_to(std::size_t index);
  // Drops the bytes before the next token once they are more than a block.
  void drop_read();
  std::optional<Lexeme> name(std::size_t begin);
  std::optional<Lexeme> number(std::size_t begin);
  std::optional<Lexeme> keyword(std::size_t begin);
  std::optional<Lexeme> literal_string(std::size_t begin);
  std::optional<Lexeme> hex_string(std::size_t begin);
  // The token from `begin` to the next token's start, of `type`; none when the input ends
  // before a delimiter does.
  std::optional<Lexeme> ended(QPDFTokenizer::token_type_e type, std::size_t begin, std::size_t end);

  // A page object, as most files write it, in one block.
  static constexpr std::size_t kFirstBlock = 512;

  InputSource& input_;
  // The input's offset of bytes_[0].
  qpdf_offset_t start_;
  std::string bytes_;
  std::size_t at_ = 0;
  std::size_t block_ = kFirstBlock;
  bool at_end_ = false;
  // The bytes of the last hexadecimal string.
  std::string decoded_;
};

// qpdf's tokenizer behind the same face; it never gives none. The input's position is
// where the tokenizer left it.
class ParserTokens {
 public:
  ParserTokens(std::shared_ptr<InputSource> input, qpdf_offset_t offset) : input_(std::move(input)) {
    input_->seek(offset, SEEK_SET);
    tokenizer_.allowEOF();
  }

  std::optional<Lexeme> next() {
    token_ = tokenizer_.readToken(input_, "", true, 0);
    return Lexeme{token_.getType(), token_.getValue()};
  }
  qpdf_offset_t after() { return input_->tell(); }

 private:
  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tokenizer_;
  QPDFTokenizer::Token token_;
};

}  // namespace folv::pdf
