#include "svg/svg_text_scale.hpp"

#include <optional>
#include <string>
#include <vector>

#include "content_tokens.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "svg/svg_transform.hpp"

namespace folv::sheet {
namespace {

using content_tokens::Token;
using content_tokens::TokenKind;

// Forms inside forms, patterns and masks: the converter nests a few, and draws a form again
// for each use; more than this is not followed.
constexpr int kMaxNesting = 16;
constexpr int kMaxStreams = 10'000;
constexpr LinearPart kUnscaled{1, 0, 0, 1};

struct GraphicsState {
  LinearPart ctm = kUnscaled;
  double horizontal_scale = 1;  // Tz, a share
};

class TextScaleWalk {
 public:
  explicit TextScaleWalk(const pdf::Document& document) : document_(document) {}

  // Whether `content`, drawn under `base` with `resources`, shows stretched text or cannot
  // be followed.
  bool stretched(std::string_view content, const pdf::Dictionary* resources, const LinearPart& base, int depth) {
    if (depth > kMaxNesting || ++streams_ > kMaxStreams) return true;
    content_tokens::Lexer lexer(content);
    std::vector<GraphicsState> saved;
    GraphicsState state{base, 1};
    LinearPart text_matrix = kUnscaled;
    std::vector<Token> operands;
    for (;;) {
      auto token = lexer.next();
      if (!token) return true;
      if (token->kind == TokenKind::End) return false;
      if (token->kind != TokenKind::Word) {
        operands.push_back(*token);
        continue;
      }
      const std::string_view op = token->text;
      if (op == "q") {
        saved.push_back(state);
      } else if (op == "Q") {
        if (!saved.empty()) {
          state = saved.back();
          saved.pop_back();
        }
      } else if (op == "cm") {
        auto m = matrix_of(operands);
        if (!m) return true;
        state.ctm = multiply(state.ctm, *m);
      } else if (op == "BT") {
        text_matrix = kUnscaled;
      } else if (op == "Tm") {
        auto m = matrix_of(operands);
        if (!m) return true;
        text_matrix = *m;
      } else if (op == "Tz") {
        auto scale = operands.empty() ? std::nullopt : operands.back().number();
        if (!scale) return true;
        state.horizontal_scale = *scale / 100;
      } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
        const LinearPart size{state.horizontal_scale, 0, 0, 1};
        if (stretches(multiply(state.ctm, multiply(text_matrix, size)))) return true;
      } else if (op == "Do" || op == "gs" || op == "scn" || op == "SCN") {
        if (!operands.empty() && operands.back().kind == TokenKind::Name &&
            named_content_stretched(op, operands.back().text, resources, state.ctm, base, depth)) {
          return true;
        }
      } else if (op == "ID") {
        if (!lexer.skip_inline_data()) return true;
      }
      operands.clear();
    }
  }

  // The object `object` names, following references; none when it is missing.
  const pdf::Object* resolved(const pdf::Object* object) const {
    if (object == nullptr) return nullptr;
    auto found = document_.resolve_or_null(*object);
    return found ? found->object : nullptr;
  }

 private:
  // The six numbers before a cm or Tm, as their linear part.
  static std::optional<LinearPart> matrix_of(const std::vector<Token>& operands) {
    if (operands.size() < 6) return std::nullopt;
    LinearPart m{};
    for (std::size_t i = 0; i < 4; ++i) {
      auto value = operands[operands.size() - 6 + i].number();
      if (!value) return std::nullopt;
      m[i] = *value;
    }
    return m;
  }

  static std::optional<LinearPart> matrix_entry(const pdf::Dictionary& dict) {
    const pdf::Object* matrix = dict.get("Matrix");
    if (matrix == nullptr) return kUnscaled;
    const pdf::Array* values = matrix->as_array();
    if (values == nullptr || values->size() != 6) return std::nullopt;
    LinearPart m{};
    for (std::size_t i = 0; i < 4; ++i) {
      auto value = (*values)[i].as_number();
      if (!value) return std::nullopt;
      m[i] = *value;
    }
    return m;
  }

  // The entry `name` of the resource category `category`; none when it is missing.
  const pdf::Object* resource(const pdf::Dictionary* resources, std::string_view category, std::string_view name) const {
    const pdf::Object* group = resources ? resolved(resources->get(category)) : nullptr;
    const pdf::Dictionary* entries = group ? group->as_dictionary() : nullptr;
    return entries ? resolved(entries->get(name)) : nullptr;
  }

  // The content a Do, gs or scn names: a form drawn under the current matrix, a soft mask's
  // group under the matrix in force when it is set, a tiling pattern under its own matrix
  // from the base space of the content that paints with it.
  bool named_content_stretched(std::string_view op, std::string_view name, const pdf::Dictionary* resources,
                               const LinearPart& ctm, const LinearPart& base, int depth) {
    const std::string_view category = op == "Do" ? "XObject" : op == "gs" ? "ExtGState" : "Pattern";
    const pdf::Object* target = resource(resources, category, name);
    if (target == nullptr) return true;
    if (op == "gs") {
      const pdf::Dictionary* state = target->as_dictionary();
      const pdf::Object* mask = state ? resolved(state->get("SMask")) : nullptr;
      const pdf::Dictionary* mask_dict = mask ? mask->as_dictionary() : nullptr;
      const pdf::Object* group = mask_dict ? resolved(mask_dict->get("G")) : nullptr;
      return group != nullptr && content_stretched(*group, resources, ctm, depth);
    }
    const pdf::Stream* stream = target->as_stream();
    if (stream == nullptr) return false;  // a shading pattern shows no text
    if (op == "Do") {
      const pdf::Object* subtype = stream->dict.get("Subtype");
      if (subtype == nullptr || subtype->as_name() != "Form") return false;
      return content_stretched(*target, resources, ctm, depth);
    }
    return content_stretched(*target, resources, base, depth);
  }

  // A form's or pattern's content under `outer` and the stream's own matrix.
  bool content_stretched(const pdf::Object& object, const pdf::Dictionary* inherited, const LinearPart& outer,
                         int depth) {
    const pdf::Stream* stream = object.as_stream();
    if (stream == nullptr) return true;
    const auto own = matrix_entry(stream->dict);
    if (!own) return true;
    const pdf::Object* resources = resolved(stream->dict.get("Resources"));
    const pdf::Dictionary* dict = resources ? resources->as_dictionary() : inherited;
    auto data = pdf::decode_stream(document_, *stream);
    return !data || stretched(**data, dict, multiply(outer, *own), depth + 1);
  }

  const pdf::Document& document_;
  int streams_ = 0;  // the content streams walked
};

}  // namespace

bool sets_text_stretched(const pdf::Document& document) {
  const auto pages = pdf::page_map(document);
  const auto first = pages.find(1);
  if (first == pages.end()) return true;
  auto page = document.dictionary(first->second);
  if (!page) return true;
  TextScaleWalk walk(document);
  const pdf::Object* resources = walk.resolved((*page)->get("Resources"));
  const pdf::Object* contents = walk.resolved((*page)->get("Contents"));
  if (contents == nullptr) return false;
  // The parts of an array of content streams run on from one into the next.
  std::vector<const pdf::Object*> parts{contents};
  if (const pdf::Array* array = contents->as_array()) {
    parts.clear();
    for (const pdf::Object& part : *array) parts.push_back(walk.resolved(&part));
  }
  std::string content;
  for (const pdf::Object* part : parts) {
    const pdf::Stream* stream = part ? part->as_stream() : nullptr;
    if (stream == nullptr) return true;
    auto data = pdf::decode_stream(document, *stream);
    if (!data) return true;
    content.append(**data).push_back('\n');
  }
  return walk.stretched(content, resources ? resources->as_dictionary() : nullptr, kUnscaled, 0);
}

}  // namespace folv::sheet
