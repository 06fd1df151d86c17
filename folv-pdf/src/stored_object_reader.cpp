#include "stored_object_reader.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "object_text.hpp"
#include "plain_tokens.hpp"

namespace folv::pdf {
namespace {

using Token = QPDFTokenizer::Token;

Lexeme lexeme(const Token& token) { return Lexeme{token.getType(), token.getValue()}; }

std::optional<std::int64_t> integer_of(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The object a reference "number generation R" names; none when no object can have
// that number or generation.
std::optional<ObjectId> referenced(std::optional<std::int64_t> number, std::optional<std::int64_t> generation) {
  if (!number || !generation || *number <= 0 || *number > std::numeric_limits<std::int32_t>::max() || *generation < 0 ||
      *generation > std::numeric_limits<std::uint16_t>::max()) {
    return std::nullopt;
  }
  return ObjectId{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
}

// Whether `token` is the keyword `word`.
bool is_word(const Lexeme& token, std::string_view word) {
  return token.type == QPDFTokenizer::tt_word && token.value == word;
}
bool is_word(const Token& token, std::string_view word) { return is_word(lexeme(token), word); }

std::optional<std::int64_t> integer_token(const Lexeme& token) {
  return token.type == QPDFTokenizer::tt_integer ? integer_of(token.value) : std::nullopt;
}
std::optional<std::int64_t> integer_token(const Token& token) { return integer_token(lexeme(token)); }

// Whether `token`, the `index`th of an object stored in the file, is that of its header
// "number generation obj" of object `id`.
bool header_matches(const Lexeme& token, std::uint64_t index, QPDFObjGen id) {
  if (index == 2) return is_word(token, "obj");
  const auto value = integer_token(token);
  return value && *value == (index == 0 ? id.getObj() : id.getGen());
}

// Builds the object from its tokens; any token it cannot place makes it unclean, and the
// object goes to the parser.
class Builder {
 public:
  Builder() { values_.reserve(kReserved); }

  bool clean() const { return clean_; }
  // Whether the object is whole: one value, no container left open.
  bool complete() const { return clean_ && open_.empty() && values_.size() == 1; }
  // Whether the object read so far is one whole dictionary: what "stream" may follow.
  bool dictionary() const { return complete() && values_.front().as_dictionary() != nullptr; }
  Object take() { return std::move(values_.front()); }

  void add(const Lexeme& token) {
    if (!clean_) return;
    switch (token.type) {
      case QPDFTokenizer::tt_integer:
        if (auto value = integer_of(token.value)) return push(Object::integer(*value));
        break;
      case QPDFTokenizer::tt_real: return push(Object::real(parse_real(token.value)));
      case QPDFTokenizer::tt_name: return push(Object::name(token.value.substr(1)));
      case QPDFTokenizer::tt_string:
        return push(Object(String{std::string(token.value), string_format(token.value)}));
      case QPDFTokenizer::tt_bool: return push(Object::boolean(token.value == "true"));
      case QPDFTokenizer::tt_null: return push(Object());
      case QPDFTokenizer::tt_array_open:
        if (open_.size() < kMaxDepth) {
          open_.push_back({false, values_.size()});
          values_.emplace_back(Array{});
          return;
        }
        break;
      case QPDFTokenizer::tt_dict_open:
        if (open_.size() < kMaxDepth) {
          open_.push_back({true, values_.size()});
          return;
        }
        break;
      case QPDFTokenizer::tt_array_close:
        if (!open_.empty() && !open_.back().dictionary) return close_array();
        break;
      case QPDFTokenizer::tt_dict_close:
        if (!open_.empty() && open_.back().dictionary) return close_dictionary();
        break;
      case QPDFTokenizer::tt_word:
        if (token.value == "R") return reference();
        break;
      default: break;
    }
    clean_ = false;
  }

 private:
  // The parser refuses deeper nesting.
  static constexpr std::size_t kMaxDepth = 500;
  // Values held at once by a page object, as most files write it, without growing.
  static constexpr std::size_t kReserved = 32;

  // An open dictionary, whose items are the values from `start` on, or an open array,
  // the value at `start`, which takes its items as they come: a large array (the kids of
  // a flat page tree) is then held once, not once as values and once more as the array.
  struct Container {
    bool dictionary;
    std::size_t start;
  };

  // What holds the items of the innermost open container: an open array, or the values.
  std::vector<Object>& holder() {
    return open_.empty() || open_.back().dictionary ? values_ : *values_[open_.back().start].as_array();
  }

  // The items of the innermost open container, or the object's own values.
  std::span<Object> items() {
    if (open_.empty()) return values_;
    if (!open_.back().dictionary) return holder();
    return std::span(values_).subspan(open_.back().start);
  }

  void push(Object object) {
    if (open_.empty() && values_.size() >= 2) {
      // The object is one value, or "number generation R".
      clean_ = false;
      return;
    }
    holder().push_back(std::move(object));
  }

  // "12 0 R": the two integers before it become a reference; in a dictionary they must
  // stand where a value does.
  void reference() {
    const std::span<Object> list = items();
    const std::size_t size = list.size();
    const bool in_dictionary = !open_.empty() && open_.back().dictionary;
    if (size < 2 || (in_dictionary && (size - 2) % 2 == 0)) {
      clean_ = false;
      return;
    }
    const auto id = referenced(list[size - 2].as_integer(), list[size - 1].as_integer());
    if (!id) {
      clean_ = false;
      return;
    }
    std::vector<Object>& list_holder = holder();
    list_holder.resize(list_holder.size() - 2);
    list_holder.emplace_back(*id);
  }

  // Takes the innermost container's items off the values, which closes it.
  void close() {
    values_.resize(open_.back().start);
    open_.pop_back();
  }

  void close_array() {
    Array array = std::move(holder());
    close();
    push(Object(std::move(array)));
  }

  // Keys in byte order, as the parser's dictionaries hold them.
  void close_dictionary() {
    const std::span<Object> list = items();
    if (list.size() % 2 != 0) {
      clean_ = false;
      return;
    }
    std::vector<std::pair<std::string_view, Object*>> entries;
    entries.reserve(list.size() / 2);
    for (std::size_t i = 0; i < list.size(); i += 2) {
      const auto key = list[i].as_name();
      if (!key || list[i + 1].is_null()) {
        clean_ = false;
        return;
      }
      entries.emplace_back(*key, &list[i + 1]);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (std::adjacent_find(entries.begin(), entries.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }) != entries.end()) {
      clean_ = false;
      return;
    }
    Dictionary dict;
    dict.reserve(entries.size());
    for (auto& [key, value] : entries) dict.append_unique(key, std::move(*value));
    close();
    push(Object(std::move(dict)));
  }

  std::vector<Container> open_;
  // The object's own values and the items of the open dictionaries, innermost last, each
  // open array one value among them.
  std::vector<Object> values_;
  bool clean_ = true;
};

// The one value of `tokens`; none when they hold anything else. None outside: the tokens
// stopped before their end.
template <class Tokens>
std::optional<std::optional<Object>> value_of(Tokens& tokens) {
  Builder builder;
  while (true) {
    const auto token = tokens.next();
    if (!token) return std::nullopt;
    if (token->type == QPDFTokenizer::tt_eof) break;
    builder.add(*token);
    if (!builder.clean()) return std::optional<Object>();
  }
  if (!builder.complete()) return std::optional<Object>();
  return std::optional<Object>(builder.take());
}

}  // namespace

std::optional<Object> read_value(std::string_view text) {
  // The source refers to the caller's bytes, which the tokenizer only reads.
  Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), text.size());
  auto input = std::make_shared<BufferInputSource>("object stream", &buffer);
  PlainTokens plain(*input, 0);
  if (auto value = value_of(plain)) return std::move(*value);
  ParserTokens parsed(input, 0);
  return *value_of(parsed);
}

template <class Tokens>
std::optional<StoredObjectReader::Read> StoredObjectReader::read_tokens(Tokens& tokens, QPDFObjGen id,
                                                                        const std::optional<TokenBounds>& bounds,
                                                                        const LengthLookup& length) {
  Builder builder;
  std::uint64_t references = 0, count = 0;
  bool ended = false;
  bool header = true;
  std::optional<Object> stream;
  while (true) {
    if (bounds && (references > bounds->max_references() || count > bounds->max_tokens())) break;
    const auto token = tokens.next();
    if (!token) return std::nullopt;
    const bool stream_keyword = is_word(*token, "stream");
    if (stream_keyword && length && header && builder.dictionary()) {
      input_->seek(tokens.after(), SEEK_SET);
      stream = read_stream(std::move(*builder.take().as_dictionary()), length);
      break;
    }
    if (token->type == QPDFTokenizer::tt_eof || stream_keyword) break;
    if (is_word(*token, "endobj")) {
      ended = true;
      break;
    }
    if (is_word(*token, "R")) ++references;
    if (count < 3) {
      header = header && header_matches(*token, count, id);
    } else if (header) {
      builder.add(*token);
    }
    ++count;
    // Without bounds nothing more is needed of an object the parser will read.
    if (!bounds && (!header || !builder.clean())) break;
  }
  if (bounds && references > bounds->max_references()) {
    return std::unexpected(SourcePdfError::too_many_pages(bounds->pages));
  }
  if (bounds && count > bounds->max_tokens()) {
    return std::unexpected(SourcePdfError::parse(fmt::format("object {} {} of the page tree holds more than {} tokens",
                                                             id.getObj(), id.getGen(), bounds->max_tokens())));
  }
  if (stream) return stream;
  if (!ended || !header || !builder.complete()) return std::optional<Object>();
  return std::optional<Object>(builder.take());
}

StoredObjectReader::Read StoredObjectReader::read(qpdf_offset_t offset, QPDFObjGen id,
                                                  const std::optional<TokenBounds>& bounds,
                                                  const LengthLookup& length) {
  const qpdf_offset_t resume = input_->tell();
  PlainTokens plain(*input_, offset);
  auto read = read_tokens(plain, id, bounds, length);
  if (!read) {
    ParserTokens parsed(input_, offset);
    read = read_tokens(parsed, id, bounds, length);
  }
  input_->seek(resume, SEEK_SET);
  return std::move(*read);
}

namespace {

// The keys of one dictionary read from its tokens at its own level, each value taken as
// one token, a reference "n g R" or a container whole: what page_tree_node needs of it.
class KeySkim {
 public:
  // Takes the token after the dictionary's "<<"; false once the dictionary is no plain
  // one, or the token is none that the reading would take.
  bool add(const Lexeme& token) {
    const auto type = token.type;
    if (type == QPDFTokenizer::tt_bad || type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_null) return false;
    if (!nested_.empty()) return skip(type);
    if (after_integers_ == 2) {
      after_integers_ = 0;
      if (!is_word(token, "R")) return false;
      if (key_ == "/Type") type_ = Type::Indirect;
      return true;
    }
    if (after_integers_ == 1 && type == QPDFTokenizer::tt_integer) {
      after_integers_ = 2;
      return true;
    }
    after_integers_ = 0;
    if (!in_value_) {
      if (type == QPDFTokenizer::tt_dict_close) {
        closed_ = true;
        return true;
      }
      if (type != QPDFTokenizer::tt_name) return false;
      key_ = token.value;
      if (!keys_.insert(key_).second) return false;
      in_value_ = true;
      return true;
    }
    in_value_ = false;
    const bool of_type = key_ == "/Type";
    switch (type) {
      case QPDFTokenizer::tt_name:
        if (of_type) type_ = token.value == "/Pages" ? Type::Pages : Type::OtherName;
        return true;
      case QPDFTokenizer::tt_integer:
        after_integers_ = 1;
        [[fallthrough]];
      case QPDFTokenizer::tt_real:
      case QPDFTokenizer::tt_string:
      case QPDFTokenizer::tt_bool:
        if (of_type) type_ = Type::NoName;
        return true;
      case QPDFTokenizer::tt_dict_open:
      case QPDFTokenizer::tt_array_open:
        if (of_type) type_ = Type::NoName;
        nested_.push_back(type == QPDFTokenizer::tt_dict_open);
        return true;
      default: return false;
    }
  }

  bool closed() const { return closed_; }
  // Whether the dictionary, once closed, is a node of the page tree; none when its /Type
  // is a reference.
  std::optional<bool> page_tree_node() const {
    switch (type_) {
      case Type::Pages: return true;
      case Type::OtherName: return false;
      case Type::Indirect: return std::nullopt;
      case Type::NoName: break;
    }
    return keys_.contains("/Kids");
  }

 private:
  enum class Type : std::uint8_t { NoName, Pages, OtherName, Indirect };

  // Within a container value: only its balance matters.
  bool skip(QPDFTokenizer::token_type_e type) {
    if (type == QPDFTokenizer::tt_dict_open || type == QPDFTokenizer::tt_array_open) {
      nested_.push_back(type == QPDFTokenizer::tt_dict_open);
    } else if (type == QPDFTokenizer::tt_dict_close || type == QPDFTokenizer::tt_array_close) {
      if (nested_.back() != (type == QPDFTokenizer::tt_dict_close)) return false;
      nested_.pop_back();
    }
    return true;
  }

  std::set<std::string> keys_;
  std::string key_;
  // Whether the next token is the value of key_.
  bool in_value_ = false;
  // Integers read in a row as a value: a reference once "R" follows two.
  int after_integers_ = 0;
  // The open containers within a value, true for a dictionary.
  std::vector<bool> nested_;
  Type type_ = Type::NoName;
  bool closed_ = false;
};

// What StoredObjectReader::page_tree_node tells from `tokens`; none outside when the
// tokens stopped before it was told.
template <class Tokens>
std::optional<std::optional<bool>> page_tree_node_of(Tokens& tokens, QPDFObjGen id) {
  KeySkim skim;
  for (std::uint64_t index = 0;; ++index) {
    const auto token = tokens.next();
    if (!token) return std::nullopt;
    if (index < 3) {
      if (!header_matches(*token, index, id)) break;
    } else if (index == 3) {
      if (token->type != QPDFTokenizer::tt_dict_open) break;
    } else if (skim.closed()) {
      if (is_word(*token, "endobj")) return skim.page_tree_node();
      break;
    } else if (!skim.add(*token)) {
      break;
    }
  }
  return std::optional<bool>();
}

}  // namespace

std::optional<bool> StoredObjectReader::page_tree_node(qpdf_offset_t offset, QPDFObjGen id) {
  const qpdf_offset_t resume = input_->tell();
  PlainTokens plain(*input_, offset);
  auto node = page_tree_node_of(plain, id);
  if (!node) {
    ParserTokens parsed(input_, offset);
    node = page_tree_node_of(parsed, id);
  }
  input_->seek(resume, SEEK_SET);
  return *node;
}

std::optional<StreamHead> StoredObjectReader::stream_head(qpdf_offset_t offset, QPDFObjGen id) {
  const qpdf_offset_t resume = input_->tell();
  input_->seek(offset, SEEK_SET);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  std::optional<ObjectId> named;
  // The tokens after the last /Length of the stream's dictionary, up to "n g R".
  std::vector<Token> value;
  bool after_length = false, stream = false;
  std::size_t depth = 0;
  for (std::uint64_t index = 0;; ++index) {
    const Token token = tokenizer.readToken(input_, "", true, 0);
    if (index < 3) {
      if (!header_matches(lexeme(token), index, id)) break;
      continue;
    }
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof || is_word(token, "endobj")) break;
    if (is_word(token, "stream")) {
      stream = depth == 0;
      break;
    }
    if (type == QPDFTokenizer::tt_dict_open || type == QPDFTokenizer::tt_array_open) {
      ++depth;
    } else if (type == QPDFTokenizer::tt_dict_close || type == QPDFTokenizer::tt_array_close) {
      if (depth == 0) break;
      --depth;
    }
    if (depth == 1 && type == QPDFTokenizer::tt_name && token.getValue() == "/Length") {
      after_length = true;
      value.clear();
      named.reset();
      continue;
    }
    if (!after_length) continue;
    value.push_back(token);
    if (value.size() < 3) continue;
    after_length = false;
    if (is_word(value[2], "R")) named = referenced(integer_token(value[0]), integer_token(value[1]));
  }
  input_->seek(resume, SEEK_SET);
  if (!stream) return std::nullopt;
  return StreamHead{named};
}

std::optional<QPDFObjGen> StoredObjectReader::stored_id(qpdf_offset_t offset) {
  const qpdf_offset_t resume = input_->tell();
  input_->seek(offset, SEEK_SET);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  const auto number = integer_token(tokenizer.readToken(input_, "", true, 0));
  const auto generation = integer_token(tokenizer.readToken(input_, "", true, 0));
  const bool header = is_word(tokenizer.readToken(input_, "", true, 0), "obj");
  input_->seek(resume, SEEK_SET);
  const auto id = referenced(number, generation);
  if (!header || !id) return std::nullopt;
  return QPDFObjGen(static_cast<int>(id->number), id->generation);
}

std::optional<Dictionary> StoredObjectReader::read_dictionary(qpdf_offset_t offset) {
  const qpdf_offset_t resume = input_->tell();
  ParserTokens tokens(input_, offset);
  Builder builder;
  std::optional<Dictionary> dict;
  while (builder.clean()) {
    const Lexeme token = *tokens.next();
    if (token.type == QPDFTokenizer::tt_eof) break;
    builder.add(token);
    if (builder.dictionary()) {
      // A dictionary the "stream" keyword follows is read by the parser as a stream, no trailer.
      if (!is_word(*tokens.next(), "stream")) dict = std::move(*builder.take().as_dictionary());
      break;
    }
    // Only a dictionary is read here: a first token that opens none ends it.
    if (builder.complete()) break;
  }
  input_->seek(resume, SEEK_SET);
  return dict;
}

std::optional<Object> StoredObjectReader::read_stream(Dictionary dict, const LengthLookup& length) {
  // The tokenizer stops after "stream", or after the end of line it looked at.
  const qpdf_offset_t after = input_->tell();
  if (after < 2) return std::nullopt;
  char before[2] = {};
  input_->seek(after - 2, SEEK_SET);
  if (input_->read(before, sizeof before) != sizeof before) return std::nullopt;
  // The keyword's last letter is one or two bytes back.
  qpdf_offset_t start = 0;
  if (before[1] == 'm') {
    start = after;
  } else if (before[0] == 'm') {
    start = after - 1;
  } else {
    return std::nullopt;
  }
  // The data begins after CR LF or LF.
  char eol[2] = {};
  input_->seek(start, SEEK_SET);
  const std::size_t eol_got = input_->read(eol, sizeof eol);
  if (eol_got >= 1 && eol[0] == '\n') {
    start += 1;
  } else if (eol_got == 2 && eol[0] == '\r' && eol[1] == '\n') {
    start += 2;
  } else {
    return std::nullopt;
  }
  StreamLength size;
  if (const Object* stated = dict.get("Length")) {
    if (auto direct = stated->as_integer()) size = {StreamLength::Kind::Known, *direct};
    if (auto id = stated->as_reference()) size = length(*id);
  }
  if (size.kind == StreamLength::Kind::Unmeasurable) return read_to_end(std::move(dict), start);
  if (size.kind == StreamLength::Kind::Unknown || size.size < 0) return std::nullopt;
  std::string data;
  input_->seek(start, SEEK_SET);
  // Read in pieces, so that a /Length past the end of the file costs no more than the file.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  while (data.size() < static_cast<std::uint64_t>(size.size)) {
    const std::size_t want = std::min<std::uint64_t>(kPiece, static_cast<std::uint64_t>(size.size) - data.size());
    const std::size_t old = data.size();
    data.resize(old + want);
    const std::size_t read = input_->read(data.data() + old, want);
    data.resize(old + read);
    if (read == 0) return std::nullopt;
  }
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  if (!is_word(tokenizer.readToken(input_, "", true, 0), "endstream")) return std::nullopt;
  return Stream::make(std::move(dict), std::move(data), true);
}

std::optional<Object> StoredObjectReader::read_to_end(Dictionary dict, qpdf_offset_t start) {
  // The data runs to the first "endstream", or to an "endobj" before it.
  static constexpr std::string_view kEnds[] = {"endstream", "endobj"};
  // Pieces that grow with the data, so that a short stream costs a short read.
  std::size_t piece = std::size_t{4} << 10;
  std::string data;
  input_->seek(start, SEEK_SET);
  std::size_t searched = 0;
  while (true) {
    const std::size_t old = data.size();
    data.resize(old + piece);
    data.resize(old + input_->read(data.data() + old, piece));
    piece = std::min(2 * piece, std::size_t{1} << 20);
    std::size_t end = std::string::npos;
    // A keyword may straddle two pieces: the search starts a keyword's length back.
    for (const std::string_view word : kEnds) end = std::min(end, data.find(word, searched));
    if (end != std::string::npos) {
      data.resize(end);
      return Stream::make(std::move(dict), std::move(data), true);
    }
    if (data.size() == old) return std::nullopt;
    searched = data.size() - std::min(data.size(), kEnds[0].size());
  }
}

}  // namespace folv::pdf
