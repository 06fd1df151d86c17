/*
 * Walks a decoded content stream token by token and puts colour operators and inline images into
 * the mapper's output family. Operands pile up until an operator word arrives; the word then
 * updates the fill or stroke space, asks the mapper for a colour, and may splice new text over the
 * span from the first operand to the operator. Bytes outside such spans are copied through.
 * Because sc and scn depend on the space set before them, the walk follows cs, q and Q too. A
 * counting mapper reuses the same walk to check uncoloured tiling patterns.
 */
#include "content/content_rewrite.hpp"

#include <cctype>

#include <fmt/format.h>

#include "content/content_lexer.hpp"
#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "images/inline_image.hpp"

namespace folv::color {
namespace {

using TokenKind = ContentTokenKind;
using SpaceKind = PdfColorSpace::Kind;

std::unexpected<ConvertError> malformed_content(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// One operand waiting for its operator. Strings, arrays, dictionaries and unreadable numbers are
// all Other: they still count as operands, so a colour operator that meets one is refused instead
// of reading past it.
struct Operand {
  enum class Kind : std::uint8_t { Number, Name, Other } kind;
  std::size_t start = 0;
  std::size_t end = 0;  // for names: the token's end
  float number = 0;
};

// Exactly `count` numbers, or none.
std::optional<std::vector<float>> numeric_operands(const std::vector<Operand>& operands, std::size_t count) {
  // Surplus operands are refused as well as missing ones: both "0 1 rg" and "0 0 0 1 rg" give
  // none.
  if (operands.size() != count) return std::nullopt;
  std::vector<float> values;
  values.reserve(count);
  for (const auto& operand : operands) {
    if (operand.kind != Operand::Kind::Number) return std::nullopt;
    values.push_back(operand.number);
  }
  return values;
}

// The base of an uncoloured pattern, following nested patterns; none for a coloured one.
const PdfColorSpace* pattern_base(const PdfColorSpace& space) {
  // The result points into the space passed in, so it holds only while that space is neither
  // changed nor destroyed.
  const PdfColorSpace* at = &space;
  while (const auto* pattern = std::get_if<PdfColorSpace::Pattern>(&at->value)) {
    if (!pattern->base) return nullptr;
    at = &**pattern->base;
  }
  return at;
}

// Serves for one run, which moves the output out at the end. It keeps a view of the content and
// references to the named spaces and the mapper, so all three must outlive it.
class Walker {
 public:
  Walker(std::string_view content, const NamedColorSpaces& named, ColorMapper& mapper)
      : content_(content), named_(named), mapper_(mapper) {
    out_.reserve(content.size());
  }

  std::expected<std::string, ConvertError> run() {
    std::size_t position = 0;
    for (;;) {
      auto token = next_content_token(content_, position);
      if (!token) return std::unexpected(token.error());
      // Set before the token is handled, because a compound value or an inline image moves the
      // position further on.
      position = token->end;
      switch (token->kind) {
        // Copies the tail after the last splice. With no splice at all, copied_ is still 0 and the
        // output is the whole content unchanged.
        case TokenKind::End: out_.append(content_.substr(copied_)); return std::move(out_);
        case TokenKind::Number:
          operands_.push_back({Operand::Kind::Number, token->start, token->end, token->number});
          break;
        case TokenKind::Name: operands_.push_back({Operand::Kind::Name, token->start, token->end}); break;
        case TokenKind::ArrayOpen:
        case TokenKind::DictOpen: {
          // The whole array or dictionary becomes one operand, so numbers and names inside it are
          // never taken for operands of a colour operator.
          auto after = skip_compound_value(content_, token->kind, position);
          if (!after) return std::unexpected(after.error());
          position = *after;
          operands_.push_back({Operand::Kind::Other, token->start, position});
          break;
        }
        case TokenKind::Word: {
          auto after = op(*token);
          if (!after) return std::unexpected(after.error());
          // Only BI gives a position here. The walk must resume after EI, or the image's binary
          // data would be read as tokens.
          if (*after) position = **after;
          // Done for words that set no colour too; otherwise the operands of a Td would be counted
          // for the next rg.
          operands_.clear();
          break;
        }
        case TokenKind::BadNumber:
        case TokenKind::String:
        case TokenKind::ArrayClose:
        case TokenKind::DictClose:
        // Kept as operands without an error. They are refused only if a colour operator uses them;
        // before another operator they are simply copied.
        case TokenKind::Delimiter: operands_.push_back({Operand::Kind::Other, token->start, token->end}); break;
      }
    }
  }

 private:
  // Acts on one operator; the position after an inline image's EI.
  std::expected<std::optional<std::size_t>, ConvertError> op(const ContentToken& token) {
    const std::string_view word = content_.substr(token.start, token.end - token.start);
    // The replaced span runs from the first operand to the end of the word. In "q 1 0 0 rg" it is
    // bytes 2 to 10, so "q " stays in front of the new text.
    const std::size_t span_start = operands_.empty() ? token.start : operands_.front().start;
    // The operands are checked before the current space changes, and the space changes even if the
    // mapper keeps the colour, since a later sc reads it.
    const auto set = [&](PdfColorSpace& current, PdfColorSpace space, std::size_t n,
                         bool stroke) -> std::expected<void, ConvertError> {
      auto values = numeric_operands(operands_, n);
      if (!values) return malformed_content(fmt::format("operands of {}", word));
      current = std::move(space);
      return replace(span_start, token.end, current, *values, {}, device_operator(stroke));
    };
    // Starts out as success, which is what q, Q and words that match no branch return.
    std::expected<void, ConvertError> done;
    if (word == "g" || word == "G") {
      done = set(side(word), {PdfColorSpace::DeviceGray{}}, 1, word == "G");
    } else if (word == "rg" || word == "RG") {
      done = set(side(word), {PdfColorSpace::DeviceRGB{}}, 3, word == "RG");
    } else if (word == "k" || word == "K") {
      done = set(side(word), {PdfColorSpace::DeviceCMYK{}}, 4, word == "K");
    } else if (word == "cs" || word == "CS") {
      done = set_space(word, span_start, token.end);
    } else if (word == "sc" || word == "scn" || word == "SC" || word == "SCN") {
      done = set_in_current(word, span_start, token.end);
    } else if (word == "q") {
      // Both spaces are saved together, fill first; Q must take them back in the same order.
      saved_.emplace_back(fill_, stroke_);
    } else if (word == "Q") {
      if (saved_.empty()) return malformed_content("unbalanced Q");
      fill_ = std::move(saved_.back().first);
      stroke_ = std::move(saved_.back().second);
      saved_.pop_back();
    } else if (word == "BI") {
      return inline_image(token);
    }
    if (!done) return std::unexpected(done.error());
    return std::nullopt;
  }

  // The case of the first letter picks the side: "scn" works on the fill space, "SCN" on the
  // stroke space.
  PdfColorSpace& side(std::string_view word) {
    return std::islower(static_cast<unsigned char>(word[0])) ? fill_ : stroke_;
  }

  std::string_view device_operator(bool stroke) const {
    static constexpr std::string_view kFill[] = {"g", "rg", "k"};
    static constexpr std::string_view kStroke[] = {"G", "RG", "K"};
    // The family's numeric value is the index, so both tables must keep the order of the
    // OutputFamily enumerators.
    const auto family = static_cast<std::size_t>(mapper_.output_family());
    return stroke ? kStroke[family] : kFill[family];
  }

  std::expected<void, ConvertError> set_space(std::string_view word, std::size_t start, std::size_t end) {
    if (operands_.size() != 1 || operands_[0].kind != Operand::Kind::Name) {
      return malformed_content(fmt::format("{} needs exactly one name operand", word));
    }
    const Operand& name = operands_[0];
    // The name token includes its slash, which the lookup must not see.
    auto space = resolve_color_space_name(named_, content_.substr(name.start + 1, name.end - name.start - 1));
    if (!space) return std::unexpected(space.error());
    PdfColorSpace& current = side(word);
    current = std::move(*space);
    // A pattern space has no initial colour to write. The cs stays in the output, so a later scn
    // with a pattern name still finds a Pattern space selected.
    if (current.kind() == SpaceKind::Pattern) return {};
    // Selecting a space also resets the colour to its initial value, so cs is replaced by a device
    // operator that sets that colour. The device operator selects its own space, which makes the
    // cs itself unnecessary.
    return replace(start, end, current, initial_color(current), {}, device_operator(word == "CS"));
  }

  std::expected<void, ConvertError> set_in_current(std::string_view word, std::size_t start, std::size_t end) {
    const PdfColorSpace& space = side(word);
    const bool stroke = std::isupper(static_cast<unsigned char>(word[0])) != 0;
    if (space.kind() == SpaceKind::Pattern) {
      const PdfColorSpace* base = pattern_base(space);
      if (base == nullptr) {
        // A coloured pattern brings its own colours, so the operator is kept and the mapper is not
        // asked.
        if (operands_.size() == 1 && operands_[0].kind == Operand::Kind::Name) return {};
        return malformed_content(fmt::format("{} in a coloured Pattern space needs only a pattern name", word));
      }
      const std::size_t n = component_count(*base);
      // The numbers come first and the pattern name last: over a three-component base, "0.1 0.2
      // 0.3 /P0 scn" has 3 + 1 operands.
      if (operands_.size() != n + 1 || operands_.back().kind != Operand::Kind::Name) {
        return malformed_content(
            fmt::format("{} in an uncoloured Pattern space needs {} numbers and a pattern name", word, n));
      }
      // Copied, not referenced, because pop_back destroys the element. The span in start and end
      // was taken earlier, so removing the name does not shorten it.
      const Operand name = operands_.back();
      operands_.pop_back();
      auto values = numeric_operands(operands_, n);
      if (!values) return malformed_content(fmt::format("operands of {}", word));
      // Keeps the original word, since g, rg and k cannot take a pattern name; only the numbers
      // change family.
      return replace(start, end, *base, *values, content_.substr(name.start, name.end - name.start), word);
    }
    const std::size_t n = component_count(space);
    auto values = numeric_operands(operands_, n);
    if (!values) return malformed_content(fmt::format("{} needs {} numeric operands for this colour space", word, n));
    return replace(start, end, space, *values, {}, device_operator(stroke));
  }

  std::expected<void, ConvertError> replace(std::size_t start, std::size_t end, const PdfColorSpace& space,
                                            std::span<const float> values, std::string_view pattern_name,
                                            std::string_view op) {
    auto mapped = map_checked_color(mapper_, space, values);
    if (!mapped) return std::unexpected(mapped.error());
    // No answer means keep the colour. Nothing is spliced, so the original bytes go out with the
    // next copy.
    if (*mapped) splice(start, end, format_color_operator(**mapped, pattern_name, op));
    return {};
  }

  std::expected<std::optional<std::size_t>, ConvertError> inline_image(const ContentToken& bi) {
    auto read = read_inline_image(content_, bi.end, named_);
    if (!read) return std::unexpected(read.error());
    auto converted = mapper_.convert_inline_image(read->image);
    if (!converted) return std::unexpected(converted.error());
    // Written only when the conversion changed something, so an image equal to the one read keeps
    // its original bytes and spacing.
    if (*converted != read->image) splice(bi.start, read->after_ei, write_inline_image(*converted));
    return read->after_ei;
  }

  // Spans must arrive in rising order without overlap; a start before copied_ would wrap the
  // unsigned subtraction. The walk ensures this by only moving forward and clearing the operands
  // after each word.
  void splice(std::size_t start, std::size_t end, std::string_view replacement) {
    out_.append(content_.substr(copied_, start - copied_));
    out_.append(replacement);
    copied_ = end;
  }

  std::string_view content_;
  const NamedColorSpaces& named_;
  ColorMapper& mapper_;
  std::vector<Operand> operands_;
  // PDF starts each page with both colours in DeviceGray, so an sc before any cs takes one number.
  PdfColorSpace fill_{PdfColorSpace::DeviceGray{}};
  PdfColorSpace stroke_{PdfColorSpace::DeviceGray{}};
  std::vector<std::pair<PdfColorSpace, PdfColorSpace>> saved_;
  std::string out_;
  // Content before this offset is already in out_, either copied or replaced.
  std::size_t copied_ = 0;
};

// Counts the colours that content sets and keeps everything.
class CountingMapper final : public ColorMapper {
 public:
  // The family still picks an operator in the walk, but map_color gives no colour, so that
  // operator is never written.
  OutputFamily output_family() const override { return OutputFamily::Gray; }
  std::expected<std::optional<std::vector<float>>, ConvertError> map_color(const PdfColorSpace&,
                                                                           std::span<const float>) override {
    ++count;
    return std::nullopt;
  }
  std::expected<std::optional<std::string>, ConvertError> map_samples(const PdfColorSpace&, std::string_view) override {
    return std::nullopt;
  }
  std::expected<InlineImage, ConvertError> convert_inline_image(const InlineImage& image) override { return image; }
  std::size_t count = 0;
};

}  // namespace

std::expected<std::string, ConvertError> rewrite_content_colors(std::string_view content, const NamedColorSpaces& named,
                                                                ColorMapper& mapper) {
  return Walker(content, named, mapper).run();
}

std::expected<std::optional<std::vector<float>>, ConvertError> map_checked_color(ColorMapper& mapper,
                                                                                 const PdfColorSpace& space,
                                                                                 std::span<const float> components) {
  auto mapped = mapper.map_color(space, components);
  // An error and a kept colour both pass through unchecked.
  if (!mapped || !*mapped) return mapped;
  const std::size_t need = output_components(mapper.output_family());
  if ((*mapped)->size() != need) {
    return std::unexpected(
        ConvertError::mapper(fmt::format("mapper returned {} components, target needs {}", (*mapped)->size(), need)));
  }
  for (float value : **mapped) {
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(value >= 0 && value <= 1)) {
      return std::unexpected(
          ConvertError::mapper(fmt::format("mapper returned out-of-range component {}", core::text::display(value))));
    }
  }
  return mapped;
}

std::string format_color_operator(std::span<const float> components, std::string_view pattern_name,
                                  std::string_view op) {
  std::string out;
  for (float component : components) {
    std::string digits = core::text::fixed(static_cast<double>(component), 5);
    // Zeros are cut only after a decimal point: "0.35000" becomes "0.35" and "1.00000" becomes
    // "1." and then "1". Without the test, a whole number such as "10" would lose its zero.
    if (digits.find('.') != std::string::npos) {
      digits.erase(digits.find_last_not_of('0') + 1);
      if (digits.back() == '.') digits.pop_back();
    }
    // Minus zero passes the range check because it equals 0, so its sign is dropped here.
    if (digits == "-0") digits = "0";
    out += digits;
    out += ' ';
  }
  if (!pattern_name.empty()) {
    out += pattern_name;
    out += ' ';
  }
  out += op;
  return out;
}

std::expected<pdf::Stream, ConvertError> restream_content(const pdf::Stream& old, std::string_view content,
                                                          const std::optional<pdf::Object>& resources) {
  auto compressed = pdf::flate_encode(content, 6);
  if (!compressed) return malformed_content(fmt::format("compressing content: {}", compressed.error()));
  pdf::Dictionary dict = old.dict;
  // The old parameters described the old filter and would make a reader misdecode the new data.
  dict.remove("DecodeParms");
  dict.set("Filter", pdf::Object::name("FlateDecode"));
  if (resources) dict.set("Resources", *resources);
  return pdf::Stream::make(std::move(dict), std::move(*compressed), true);
}

std::expected<void, ConvertError> check_uncoloured_pattern(std::string_view content) {
  CountingMapper counter;
  // No named spaces are passed, and the rewritten text is ignored; only the counter and a possible
  // error matter.
  auto walked = rewrite_content_colors(content, {}, counter);
  if (!walked) return std::unexpected(with_context(walked.error(), "uncoloured pattern content"));
  if (counter.count > 0)
    return malformed_content(fmt::format("uncoloured tiling pattern sets {} colour(s)", counter.count));
  return {};
}

}  // namespace folv::color
