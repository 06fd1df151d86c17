/*
 * Rewrites content so that operations belonging to hidden optional content are gone.
 * without_hidden_content runs a lexer over the content, gathers operands up to an operator and
 * copies or drops the whole operation; HiddenContent tells it whether a marked section or an
 * XObject is hidden, given the ids of the hidden groups. printed_content puts the decode budget
 * around this, and leave_out_hidden_forms applies it to the forms and tiling patterns of an object
 * list, sharing finished copies through the caller's map. without_cyclic_expressions is a separate
 * pass that takes endless visibility expressions out of membership dictionaries.
 */
#include "pdfx/hidden_content.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "content_tokens.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::sheet {
namespace {

// How deep visibility expressions nest at most.
constexpr int kMaxExpressionDepth = 32;

using content_tokens::Lexer;
using content_tokens::parse_failure;
using content_tokens::Token;
using content_tokens::TokenKind;

int name_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name's bytes as the object model holds them: #xx escapes decoded, a '#' that
// starts none kept as NUL, as the parser of the resources keeps it.
std::string model_name_bytes(std::string_view raw) {
  std::string out;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] != '#') {
      out += raw[at];
    } else if (at + 2 < raw.size() && name_hex_digit(raw[at + 1]) >= 0 && name_hex_digit(raw[at + 2]) >= 0) {
      // A#20B becomes "A B": 2 * 16 + 0 = 32, a space. The extra step of 2 passes both digits. An
      // escape cut short, as in A#2, fails the length test and yields A, NUL, 2.
      out += static_cast<char>(name_hex_digit(raw[at + 1]) * 16 + name_hex_digit(raw[at + 2]));
      at += 2;
    } else {
      out += '\0';
    }
  }
  return out;
}

// Holds references, so the document and the hidden set must outlive it. The resources may be null;
// then no name is found and nothing is hidden by name.
class HiddenContent {
 public:
  HiddenContent(const pdf::Document& document, const pdf::Dictionary* resources, const std::set<pdf::ObjectId>& hidden)
      : document_(document), resources_(resources), hidden_(hidden) {}

  // Whether the group or membership dictionary `value` leaves its content out.
  bool hides(const pdf::Object& value) const {
    // Doubt leaves content in: a value that does not resolve, is no dictionary or has another
    // /Type hides nothing.
    auto resolved = document_.resolve_or_null(value);
    if (!resolved) return false;
    const pdf::Dictionary* dict = resolved->object->as_dictionary();
    if (dict == nullptr) return false;
    const pdf::Object* type = dict->get("Type");
    const auto type_name = type != nullptr ? type->as_name() : std::nullopt;
    if (type_name == "OCG") return is_hidden(value, resolved->id);
    if (type_name != "OCMD") return false;
    // A visibility expression, where there is one, decides over the groups and policy.
    if (const pdf::Object* expression = dict->get("VE")) {
      if (auto visible = expression_visible(*expression, 0)) return !*visible;
    }
    // A membership dictionary without groups has no effect.
    std::vector<bool> printed;
    if (const pdf::Object* groups = dict->get("OCGs")) {
      auto listed = document_.resolve_or_null(*groups);
      if (listed && listed->object->as_array() != nullptr) {
        for (const pdf::Object& group : *listed->object->as_array()) {
          // Array entries count only as references, since groups are known by id; a null or direct
          // entry adds nothing to the vote.
          if (group.is_reference()) printed.push_back(!is_hidden(group, group.as_reference()));
        }
      } else if (listed && listed->object->as_dictionary() != nullptr) {
        printed.push_back(!is_hidden(*groups, listed->id));
      }
    }
    if (printed.empty()) return false;
    const pdf::Object* policy = dict->get("P");
    const std::string_view p = policy != nullptr ? policy->as_name().value_or("AnyOn") : "AnyOn";
    auto on = [](bool b) { return b; };
    auto off = [](bool b) { return !b; };
    // `printed` holds true for each group that prints, and a policy says when the content shows,
    // hence the negations. With one group printing and one hidden, AnyOn and AnyOff show the
    // content, AllOn and AllOff hide it. An unknown policy works as AnyOn.
    if (p == "AllOn") return !std::ranges::all_of(printed, on);
    if (p == "AnyOff") return !std::ranges::any_of(printed, off);
    if (p == "AllOff") return !std::ranges::all_of(printed, off);
    return !std::ranges::any_of(printed, on);
  }

  // The resource `name` of `category`, as stored.
  const pdf::Object* resource(std::string_view category, std::string_view raw_name) const {
    // Names in content are raw, so they are decoded before the lookup. The entry comes back
    // unresolved because is_hidden also compares the id of the first reference.
    if (resources_ == nullptr) return nullptr;
    const pdf::Object* entry = resources_->get(category);
    if (entry == nullptr) return nullptr;
    auto dict = document_.resolve_or_null(*entry);
    if (!dict || dict->object->as_dictionary() == nullptr) return nullptr;
    return dict->object->as_dictionary()->get(model_name_bytes(raw_name));
  }

  bool hides_xobject(std::string_view raw_name) const {
    const pdf::Object* xobject = resource("XObject", raw_name);
    if (xobject == nullptr) return false;
    auto resolved = document_.resolve_or_null(*xobject);
    if (!resolved) return false;
    const pdf::Stream* stream = resolved->object->as_stream();
    const pdf::Object* oc = stream != nullptr ? stream->dict.get("OC") : nullptr;
    return oc != nullptr && hides(*oc);
  }

 private:
  // Whether a visibility expression (/And, /Or or /Not over groups and expressions)
  // prints; none where it is malformed, refers back to itself or is nested deeper than
  // kMaxExpressionDepth, which then has no effect (see without_cyclic_expressions).
  std::optional<bool> expression_visible(const pdf::Object& value, int depth) const {
    if (depth >= kMaxExpressionDepth) return std::nullopt;
    auto resolved = document_.resolve_or_null(value);
    if (!resolved) return std::nullopt;
    if (const pdf::Dictionary* group = resolved->object->as_dictionary()) {
      const pdf::Object* type = group->get("Type");
      if (type == nullptr || type->as_name() != "OCG") return std::nullopt;
      return !is_hidden(value, resolved->id);
    }
    const pdf::Array* terms = resolved->object->as_array();
    if (terms == nullptr || terms->empty()) return std::nullopt;
    const auto op = (*terms)[0].as_name();
    if (!op || (*op != "And" && *op != "Or" && *op != "Not")) return std::nullopt;
    if (*op == "Not" && terms->size() != 2) return std::nullopt;
    if (terms->size() < 2) return std::nullopt;
    std::optional<bool> result;
    for (std::size_t i = 1; i < terms->size(); ++i) {
      // And and Or read their terms to the end even when the result is settled, so one malformed
      // term voids the expression. For [/And A [/Not B]] with A printing and B hidden, A seeds the
      // result with true and the inner term gives true, so the content prints.
      auto term = expression_visible((*terms)[i], depth + 1);
      if (!term) return std::nullopt;
      if (*op == "Not") return !*term;
      result = !result ? *term : (*op == "And" ? *result && *term : *result || *term);
    }
    return result;
  }

  bool is_hidden(const pdf::Object& value, std::optional<pdf::ObjectId> end) const {
    // Tests both ends of a chain of references, the id written in the value and the id it ends at,
    // so a group listed under either is found.
    if (auto first = value.as_reference(); first && hidden_.contains(*first)) return true;
    return end && hidden_.contains(*end);
  }

  const pdf::Document& document_;
  const pdf::Dictionary* resources_;
  const std::set<pdf::ObjectId>& hidden_;
};

}  // namespace

std::expected<std::string, core::CoreError> without_hidden_content(const pdf::Document& document,
                                                                   std::string_view content,
                                                                   const pdf::Dictionary* resources,
                                                                   const std::set<pdf::ObjectId>& hidden) {
  const HiddenContent rules(document, resources, hidden);
  Lexer lexer(content);
  std::string out;
  out.reserve(content.size());
  // Per open marked-content section: whether it, or one around it, is left out.
  std::vector<bool> sections;
  std::vector<Token> operands;  // at the operation's top level
  std::size_t kept_to = 0;      // the end of the last operation
  int depth = 0;
  bool dropped = false;
  // Ends an operation: the text from kept_to up to `end`, operands and white space included, is
  // copied or skipped as one. After a gap a blank may have to be added: in q /A Do/B Do with the
  // first Do dropped, the rest starts at a slash, and the output is q /B Do.
  auto finish = [&](std::size_t end, bool keep) {
    if (keep) {
      if (dropped && end > kept_to && !content_tokens::is_space(content[kept_to]) && !out.empty()) out += ' ';
      out.append(content.substr(kept_to, end - kept_to));
      dropped = false;
    } else {
      dropped = true;
    }
    kept_to = end;
    operands.clear();
  };
  for (;;) {
    auto token = lexer.next();
    if (!token) return std::unexpected(token.error());
    if (token->kind == TokenKind::End) break;
    if (token->kind == TokenKind::Open) ++depth;
    if (token->kind == TokenKind::Close && --depth < 0) return parse_failure("unbalanced ] or >>");
    // Words inside an array or dictionary are no operators. Of a bracketed operand only the
    // closing token is stored, as depth is back at 0 by then, so it counts as one entry: /OC << >>
    // BDC has two operands, the second not a Name.
    if (token->kind != TokenKind::Word || depth > 0) {
      if (depth == 0) operands.push_back(*token);
      continue;
    }
    // The last entry is enough, since each section pushed takes over the hidden state of the one
    // around it.
    const bool within_hidden = !sections.empty() && sections.back();
    const std::string_view op = token->text;
    // Everything from BI to the end of the image data is one operation. The data is skipped as
    // bytes, because read as tokens it could pass for operators or brackets.
    if (op == "BI") {
      for (;;) {
        auto part = lexer.next();
        if (!part) return std::unexpected(part.error());
        if (part->kind == TokenKind::End) return parse_failure("inline image without ID");
        if (part->kind == TokenKind::Word && part->text == "ID") break;
      }
      if (auto skipped = lexer.skip_inline_data(); !skipped) return std::unexpected(skipped.error());
      finish(lexer.at(), !within_hidden);
    } else if (op == "BDC" || op == "BMC") {
      bool hides = false;
      if (op == "BDC" && operands.size() == 2 && operands[0].kind == TokenKind::Name && operands[0].text == "OC" &&
          operands[1].kind == TokenKind::Name) {
        const pdf::Object* group = rules.resource("Properties", operands[1].text);
        hides = group != nullptr && rules.hides(*group);
      }
      sections.push_back(within_hidden || hides);
      finish(lexer.at(), !sections.back());
    } else if (op == "EMC") {
      // Decided before the pop so that EMC shares the fate of its opening operator; popped first,
      // the EMC of a hidden section inside a printing one would stay in the output without its
      // partner. An EMC with no open section is kept.
      bool keep = !within_hidden;
      if (!sections.empty()) sections.pop_back();
      finish(lexer.at(), keep);
    } else if (op == "Do") {
      const bool hides =
          operands.size() == 1 && operands[0].kind == TokenKind::Name && rules.hides_xobject(operands[0].text);
      finish(lexer.at(), !within_hidden && !hides);
    } else {
      finish(lexer.at(), !within_hidden);
    }
  }
  out.append(content.substr(kept_to));
  return out;
}

std::expected<std::shared_ptr<const std::string>, core::CoreError> printed_content(
    const pdf::Document& document, std::string_view content, const pdf::Dictionary* resources,
    const std::set<pdf::ObjectId>& hidden) {
  // The output is at most the content's size, which it reserves.
  pdf::DecodeCharge charge(document.decode_budget());
  // Charged before the work starts, so content beyond the budget is refused without building the
  // output.
  if (!charge.add(content.size())) {
    return std::unexpected(core::CoreError::pdf(pdf::StreamDecodeError::over_budget(charge.capacity()).message()));
  }
  auto printed = without_hidden_content(document, content, resources, hidden);
  if (!printed) return std::unexpected(printed.error());
  return std::move(charge).hand_on(std::move(*printed));
}

namespace {

// The resources of a form or tiling pattern, none for any other object or where they
// name nothing that optional content could leave out.
const pdf::Dictionary* content_resources(const pdf::Document& document, const pdf::Stream& stream) {
  const pdf::Object* subtype = stream.dict.get("Subtype");
  const pdf::Object* pattern = stream.dict.get("PatternType");
  const bool form = subtype != nullptr && subtype->as_name() == "Form";
  if (!form && !(pattern != nullptr && pattern->as_integer() == 1)) return nullptr;
  const pdf::Object* value = stream.dict.get("Resources");
  if (value == nullptr) return nullptr;
  auto resolved = document.resolve_or_null(*value);
  const pdf::Dictionary* resources = resolved ? resolved->object->as_dictionary() : nullptr;
  // These are the two categories the rewriting looks up, Properties for BDC and XObject for Do;
  // stopping here saves decoding streams that would come out unchanged.
  if (resources == nullptr || !(resources->contains("Properties") || resources->contains("XObject"))) return nullptr;
  return resources;
}

// The copy of `object` without what it does not print; null where it leaves nothing out.
std::expected<SharedObject, core::CoreError> printed_copy(const pdf::Document& document, pdf::ObjectId id,
                                                          const pdf::Object& object,
                                                          const std::set<pdf::ObjectId>& hidden) {
  const pdf::Stream* stream = object.as_stream();
  const pdf::Dictionary* resources = stream != nullptr ? content_resources(document, *stream) : nullptr;
  if (resources == nullptr) return nullptr;
  auto labelled = [id](const std::string& text) {
    return std::unexpected(core::CoreError::pdf(fmt::format("form {}: {}", pdf::to_string(id), text)));
  };
  auto decoded = pdf::decode_stream(document, *stream);
  if (!decoded) return labelled(decoded.error().message());
  auto printed = printed_content(document, **decoded, resources, hidden);
  if (!printed) return labelled(printed.error().message());
  // Equal text means nothing was left out, and null lets the original stay with its own encoding.
  if (**printed == **decoded) return nullptr;
  pdf::Dictionary dict = stream->dict;
  // The new data is plain, so the filter entries would have readers decode it wrongly, and /DL
  // would state the length of the old decoded text.
  for (std::string_view key : {"Filter", "DecodeParms", "DL"}) dict.remove(key);
  return std::make_shared<const pdf::Object>(pdf::Stream::make(std::move(dict), std::move(*printed), false));
}

// Whether the visibility expression `value` of the membership `membership` refers back
// to itself or to the membership: it never ends, and renderers read it each their own way.
// `clean` holds the references already walked without a way back, so that a shared
// sub-expression is walked once, not once for every path that reaches it.
bool refers_to_itself(const pdf::Document& document, const pdf::Object& value, std::set<pdf::ObjectId>& within,
                      std::set<pdf::ObjectId>& clean, int depth = 0) {
  if (depth >= kMaxExpressionDepth) return false;
  const auto id = value.as_reference();
  if (id && clean.contains(*id)) return false;
  // `within` holds the references on the path from the membership to here, so one met again closes
  // a loop. If membership 5 holds [/And 7 0 R] and 7 is [/Not 5 0 R], the walk starts with {5},
  // adds 7 and then finds 5 taken.
  if (id && !within.insert(*id).second) return true;
  auto resolved = document.resolve_or_null(value);
  bool cyclic = false;
  if (resolved && resolved->object->as_array() != nullptr) {
    for (const pdf::Object& term : *resolved->object->as_array()) {
      cyclic = cyclic || refers_to_itself(document, term, within, clean, depth + 1);
    }
  }
  if (id) {
    within.erase(*id);
    if (!cyclic) clean.insert(*id);
  }
  return cyclic;
}

}  // namespace

void without_cyclic_expressions(const pdf::Document& document, SharedObjects& objects) {
  for (auto& [id, object] : objects) {
    const pdf::Dictionary* dict = object->as_dictionary();
    const pdf::Object* expression = dict != nullptr ? dict->get("VE") : nullptr;
    if (expression == nullptr) continue;
    const pdf::Object* type = dict->get("Type");
    if (type == nullptr || type->as_name() != "OCMD") continue;
    // Both sets start anew for each membership: its own id counts as already visited, and what is
    // clean for one membership may lead back to another.
    std::set<pdf::ObjectId> within{id};
    std::set<pdf::ObjectId> clean;
    if (!refers_to_itself(document, *expression, within, clean)) continue;
    pdf::Dictionary copy = *dict;
    copy.remove("VE");
    object = std::make_shared<const pdf::Object>(std::move(copy));
  }
}

std::expected<void, core::CoreError> leave_out_hidden_forms(const pdf::Document& document, SharedObjects& objects,
                                                            const std::set<pdf::ObjectId>& hidden,
                                                            ManagedCopies& copies) {
  for (auto& [id, object] : objects) {
    // The map is keyed by id alone, so it must stay with one document and one hidden set. Null
    // results are stored too, which spares decoding the same form again. On an error the list
    // keeps the replacements made so far.
    auto known = copies.find(id);
    if (known == copies.end()) {
      auto copy = printed_copy(document, id, *object, hidden);
      if (!copy) return std::unexpected(copy.error());
      known = copies.emplace(id, std::move(*copy)).first;
    }
    if (known->second) object = known->second;
  }
  return {};
}

}  // namespace folv::sheet
