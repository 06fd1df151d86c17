#include "svg_pdf_repairs.hpp"

#include <charconv>
#include <set>
#include <vector>

#include "content_tokens.hpp"
#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::sheet {
namespace {

// The length a zero dash is given, in the stroke's user space (CSS pixels here): far
// below what a device shows, well above a viewer's zero test.
constexpr double kDotDash = 0.002;

// The share of a stitching function's domain given to a last piece of zero width.
constexpr double kEdgeSliver = 1e-4;

// Nested direct dictionaries and arrays looked into, at most.
constexpr int kMaxFunctionDepth = 32;

std::optional<double> number_of(const pdf::Object* object) { return object ? object->as_number() : std::nullopt; }

void settle_last_piece(pdf::Dictionary& function) {
  const pdf::Object* type = function.get("FunctionType");
  if (type == nullptr || type->as_integer() != 3) return;
  pdf::Object* bounds_value = function.get("Bounds");
  pdf::Object* encode_value = function.get("Encode");
  const pdf::Object* domain_value = function.get("Domain");
  if (!bounds_value || !domain_value || !encode_value) return;
  pdf::Array* bounds = bounds_value->as_array();
  pdf::Array* encode = encode_value->as_array();
  const pdf::Array* domain = domain_value->as_array();
  if (!bounds || !domain || !encode || bounds->empty() || domain->size() != 2 ||
      encode->size() != 2 * (bounds->size() + 1)) {
    return;
  }
  const auto last_bound = number_of(&bounds->back());
  const auto start = number_of(&(*domain)[0]);
  const auto end = number_of(&(*domain)[1]);
  const auto before = bounds->size() > 1 ? number_of(&(*bounds)[bounds->size() - 2]) : start;
  if (!last_bound || !start || !end || !before || *last_bound != *end) return;
  // The last piece spans no width: it is given a sliver of the domain, too narrow to
  // see, holding its end value, so that the pad beyond the end takes the colour after
  // the edge whichever piece a viewer picks at the bound.
  const double bound = *end - (*end - *start) * kEdgeSliver;
  if (!(bound < *end) || bound < *before) return;
  bounds->back() = pdf::Object::real(static_cast<float>(bound));
  (*encode)[encode->size() - 2] = encode->back();
}

void settle_last_pieces_within(pdf::Object& object, int depth) {
  if (depth > kMaxFunctionDepth) return;
  pdf::Dictionary* dict = object.as_dictionary();
  if (dict == nullptr && object.as_stream() != nullptr) dict = &object.as_stream()->dict;
  if (dict != nullptr) {
    settle_last_piece(*dict);
    for (const auto& entry : *dict) {
      if (entry.value.as_dictionary() || entry.value.as_array()) settle_last_pieces_within(*dict->get(entry.key), depth + 1);
    }
  } else if (pdf::Array* array = object.as_array()) {
    for (pdf::Object& item : *array) settle_last_pieces_within(item, depth + 1);
  }
}

using content_tokens::is_delimiter;
using content_tokens::is_space;

// The end of the string, hexadecimal string or comment that starts at `at`; npos when
// it does not end.
std::size_t skip_pdf_string(std::string_view s, std::size_t at) {
  if (s[at] == '%') {
    const std::size_t end = s.find_first_of("\r\n", at);
    return end == std::string_view::npos ? s.size() : end;
  }
  if (s[at] == '<') {
    const std::size_t end = s.find('>', at);
    return end == std::string_view::npos ? end : end + 1;
  }
  int depth = 0;
  for (std::size_t i = at; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::size_t skip_pdf_spaces(std::string_view s, std::size_t at) {
  while (at < s.size() && is_space(s[at])) ++at;
  return at;
}

// The number that starts at `at` and where it ends.
std::optional<std::pair<double, std::size_t>> read_pdf_number(std::string_view s, std::size_t at) {
  std::size_t end = at;
  while (end < s.size() && !is_space(s[end]) && !is_delimiter(s[end])) ++end;
  double value = 0;
  const auto [stop, error] = std::from_chars(s.data() + at, s.data() + end, value);
  if (error != std::errc() || stop != s.data() + end || end == at) return std::nullopt;
  return std::pair{value, end};
}

struct DashPattern {
  std::vector<double> lengths;
  double phase = 0;
  std::size_t end = 0;  // just past the operator
};

// The dash pattern operation that starts with the "[" at `at`, if it is one.
std::optional<DashPattern> read_dash(std::string_view s, std::size_t at) {
  DashPattern dash;
  std::size_t i = skip_pdf_spaces(s, at + 1);
  while (i < s.size() && s[i] != ']') {
    const auto value = read_pdf_number(s, i);
    if (!value) return std::nullopt;
    dash.lengths.push_back(value->first);
    i = skip_pdf_spaces(s, value->second);
  }
  if (i >= s.size()) return std::nullopt;
  i = skip_pdf_spaces(s, i + 1);
  const auto phase = read_pdf_number(s, i);
  if (!phase) return std::nullopt;
  dash.phase = phase->first;
  i = skip_pdf_spaces(s, phase->second);
  if (i >= s.size() || s[i] != 'd' || (i + 1 < s.size() && !is_space(s[i + 1]) && !is_delimiter(s[i + 1]))) {
    return std::nullopt;
  }
  dash.end = i + 1;
  return dash;
}

// The pattern with each zero dash lengthened at the cost of the gap after it, and the
// phase moved by half that length so that each dash stays centred where it was.
std::optional<std::string> lengthened(DashPattern dash) {
  if (dash.lengths.size() % 2 == 1) dash.lengths.insert(dash.lengths.end(), dash.lengths.begin(), dash.lengths.end());
  bool changed = false;
  for (std::size_t i = 0; i + 1 < dash.lengths.size(); i += 2) {
    if (dash.lengths[i] == 0 && dash.lengths[i + 1] > 2 * kDotDash) {
      dash.lengths[i] = kDotDash;
      dash.lengths[i + 1] -= kDotDash;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  std::string text = "[";
  for (std::size_t i = 0; i < dash.lengths.size(); ++i) {
    if (i > 0) text += ' ';
    text += core::text::display(static_cast<float>(dash.lengths[i]));
  }
  text += "] ";
  text += core::text::display(static_cast<float>(dash.phase + kDotDash / 2));
  text += " d";
  return text;
}

}  // namespace

void settle_zero_width_last_pieces(pdf::Document& document) {
  std::vector<pdf::ObjectId> ids;
  for (const auto& [id, object] : document.objects()) ids.push_back(id);
  for (const pdf::ObjectId id : ids) settle_last_pieces_within(*document.find(id), 0);
}

std::optional<std::string> lengthen_zero_dashes(std::string_view content) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < content.size();) {
    const char c = content[at];
    if (c == '(' || c == '%' || (c == '<' && content.substr(at, 2) != "<<")) {
      at = skip_pdf_string(content, at);
      if (at == std::string_view::npos) return std::nullopt;
    } else if (c == '[') {
      const auto dash = read_dash(content, at);
      const auto text = dash ? lengthened(*dash) : std::nullopt;
      if (text) {
        out.append(content.substr(copied, at - copied));
        out += *text;
        at = copied = dash->end;
      } else {
        ++at;
      }
    } else if (is_space(c) || is_delimiter(c)) {
      ++at;
    } else {
      std::size_t end = at;
      while (end < content.size() && !is_space(content[end]) && !is_delimiter(content[end])) ++end;
      // Inline image data is binary: such content is left as it is.
      if (content.substr(at, end - at) == "BI") return std::nullopt;
      at = end;
    }
  }
  if (copied == 0) return std::nullopt;
  out.append(content.substr(copied));
  return out;
}

std::expected<void, std::string> lengthen_zero_dashes(pdf::Document& document) {
  std::set<pdf::ObjectId> contents;
  for (const auto& [id, object] : document.objects()) {
    if (const pdf::Stream* stream = object.as_stream()) {
      const pdf::Object* subtype = stream->dict.get("Subtype");
      const pdf::Object* pattern = stream->dict.get("PatternType");
      if ((subtype && subtype->as_name() == "Form") || (pattern && pattern->as_integer() == 1)) contents.insert(id);
    } else if (const pdf::Dictionary* dict = object.as_dictionary()) {
      const pdf::Object* type = dict->get("Type");
      const pdf::Object* page_contents = dict->get("Contents");
      if (!type || type->as_name() != "Page" || !page_contents) continue;
      if (auto id = page_contents->as_reference()) contents.insert(*id);
      if (const pdf::Array* parts = page_contents->as_array()) {
        for (const pdf::Object& part : *parts) {
          if (auto part_id = part.as_reference()) contents.insert(*part_id);
        }
      }
    }
  }
  for (const pdf::ObjectId id : contents) {
    pdf::Object* object = document.find(id);
    if (object == nullptr || object->as_stream() == nullptr) continue;
    auto decoded = pdf::decode_stream(document, *object->as_stream());
    if (!decoded) return std::unexpected(decoded.error().message());
    auto repaired = lengthen_zero_dashes(**decoded);
    if (!repaired) continue;
    auto packed = pdf::flate_encode(*repaired, 6);
    if (!packed) return std::unexpected(packed.error());
    pdf::Dictionary dict = object->as_stream()->dict;
    dict.set("Filter", pdf::Object::name("FlateDecode"));
    dict.remove("DecodeParms");
    *object = pdf::Stream::make(std::move(dict), std::move(*packed), true);
  }
  return {};
}

}  // namespace folv::sheet
