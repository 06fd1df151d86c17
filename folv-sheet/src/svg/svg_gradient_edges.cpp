// Gradients that begin or end on a hard colour edge. The converter writes stops that share
// the first or the last offset as pieces of zero width at the ends of a stitching function,
// and pads the shading with the function's value there; viewers and the colour conversion
// evaluate such a piece differently (its start, its end, or the piece beside it), and the page
// renderer samples a shading in 256 steps, missing any piece narrower than one. Such an end is
// settled so that every reader agrees: the zero-width pieces but the outermost one go, and
// that one is given a span beyond the gradient's end, in the padded part, holding the colour
// the pad shows (the first stop's before the start, the last stop's after the end). The
// shading's domain and coordinates grow by that span with the place of every value kept, so
// the edge lies where the drawing puts it.
#include <optional>
#include <vector>

#include "svg/svg_pdf_repairs.hpp"

namespace folv::sheet {
namespace {

// The span an end piece is given, as a share of the gradient's length: a few of the page
// renderer's steps.
constexpr double kEndSpan = 0.02;

// The numbers of an array, or none when it is not an array of `size` numbers.
std::optional<std::vector<double>> numbers_of(const pdf::Object* object, std::size_t size) {
  const pdf::Array* array = object ? object->as_array() : nullptr;
  if (array == nullptr || array->size() != size) return std::nullopt;
  std::vector<double> out;
  for (const pdf::Object& item : *array) {
    const auto value = item.as_number();
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

pdf::Array real_array(const std::vector<double>& values) {
  pdf::Array array;
  for (double value : values) array.push_back(pdf::Object::real(static_cast<float>(value)));
  return array;
}

// One piece of a stitching function: its function, its encoding and its span.
struct Piece {
  pdf::Object function;
  double encode_start = 0;
  double encode_end = 1;
  double start = 0;
  double end = 0;
  bool zero_width() const { return start == end; }
};

std::optional<std::vector<Piece>> pieces_of(const pdf::Dictionary& function, double start, double end) {
  const pdf::Object* type = function.get("FunctionType");
  const pdf::Array* functions = function.get("Functions") ? function.get("Functions")->as_array() : nullptr;
  if (type == nullptr || type->as_integer() != 3 || functions == nullptr || functions->empty()) return std::nullopt;
  const std::size_t count = functions->size();
  const auto domain = numbers_of(function.get("Domain"), 2);
  const auto bounds = numbers_of(function.get("Bounds"), count - 1);
  const auto encode = numbers_of(function.get("Encode"), 2 * count);
  if (!domain || !bounds || !encode || (*domain)[0] != start || (*domain)[1] != end) return std::nullopt;
  std::vector<Piece> pieces;
  for (std::size_t k = 0; k < count; ++k) {
    const double lo = k == 0 ? start : (*bounds)[k - 1];
    const double hi = k + 1 == count ? end : (*bounds)[k];
    if (hi < lo) return std::nullopt;
    pieces.push_back({(*functions)[k], (*encode)[2 * k], (*encode)[2 * k + 1], lo, hi});
  }
  return pieces;
}

// Settles the ends of one axial or radial shading whose function is a stitching function. The
// settled function is written into the shading: others may share the one it named.
void settle_shading(const pdf::Document& document, pdf::Dictionary& shading) {
  const pdf::Object* type = shading.get("ShadingType");
  const bool radial = type && type->as_integer() == 3;
  if (type == nullptr || (type->as_integer() != 2 && !radial)) return;
  auto coords = numbers_of(shading.get("Coords"), radial ? 6 : 4);
  const auto domain = shading.get("Domain") ? numbers_of(shading.get("Domain"), 2) : std::vector<double>{0, 1};
  const pdf::Array* extend = shading.get("Extend") ? shading.get("Extend")->as_array() : nullptr;
  pdf::Object* function_value = shading.get("Function");
  if (!coords || !domain || !((*domain)[0] < (*domain)[1]) || extend == nullptr || extend->size() != 2 ||
      function_value == nullptr) {
    return;
  }
  const pdf::Object* function_object =
      function_value->is_reference() ? document.find(*function_value->as_reference()) : function_value;
  const pdf::Dictionary* function = function_object ? function_object->as_dictionary() : nullptr;
  if (function == nullptr) return;
  const double start = (*domain)[0], end = (*domain)[1], length = end - start;
  auto pieces = pieces_of(*function, start, end);
  if (!pieces || (!pieces->front().zero_width() && !pieces->back().zero_width())) return;

  // The outermost zero-width piece at each end is the one that stands for the pad.
  while (pieces->size() > 2 && (*pieces)[0].zero_width() && (*pieces)[1].zero_width()) pieces->erase(pieces->begin() + 1);
  while (pieces->size() > 2 && pieces->back().zero_width() && (*pieces)[pieces->size() - 2].zero_width()) {
    pieces->erase(pieces->end() - 2);
  }
  // A point of the shading at `t` of its domain: the coordinates are linear in t.
  const std::size_t dims = radial ? 3 : 2;
  const std::vector<double> from(coords->begin(), coords->begin() + dims), to(coords->begin() + dims, coords->end());
  const auto at = [&](double t) {
    std::vector<double> point(dims);
    for (std::size_t i = 0; i < dims; ++i) point[i] = from[i] + (to[i] - from[i]) * (t - start) / length;
    return point;
  };
  double new_start = start, new_end = end;
  // A radius that would fall below zero keeps its end as it is.
  if (pieces->front().zero_width() && extend->front().as_boolean() == true &&
      (!radial || at(start - kEndSpan * length)[2] >= 0)) {
    new_start = start - kEndSpan * length;
    Piece& first = pieces->front();
    first.encode_end = first.encode_start;
    first.start = new_start;
  }
  if (pieces->back().zero_width() && extend->back().as_boolean() == true &&
      (!radial || at(end + kEndSpan * length)[2] >= 0)) {
    new_end = end + kEndSpan * length;
    Piece& last = pieces->back();
    last.encode_start = last.encode_end;
    last.end = new_end;
  }
  if (new_start == start && new_end == end) return;

  std::vector<double> bounds, encode;
  pdf::Array functions;
  for (std::size_t k = 0; k < pieces->size(); ++k) {
    const Piece& piece = (*pieces)[k];
    if (k > 0) bounds.push_back(piece.start);
    encode.push_back(piece.encode_start);
    encode.push_back(piece.encode_end);
    functions.push_back(piece.function);
  }
  pdf::Dictionary settled = *function;
  settled.set("Domain", real_array({new_start, new_end}));
  settled.set("Bounds", real_array(bounds));
  settled.set("Encode", real_array(encode));
  settled.set("Functions", std::move(functions));
  std::vector<double> new_coords = at(new_start);
  for (double value : at(new_end)) new_coords.push_back(value);
  shading.set("Coords", real_array(new_coords));
  shading.set("Domain", real_array({new_start, new_end}));
  shading.set("Function", pdf::Object(std::move(settled)));
}

// The shading dictionaries of an object: itself, or those its direct dictionaries hold
// (a pattern's /Shading, a resource dictionary's shadings).
void settle_shadings_within(pdf::Document& document, pdf::ObjectId id) {
  std::vector<pdf::Dictionary*> pending;
  pdf::Object* object = document.find(id);
  if (object == nullptr) return;
  if (pdf::Dictionary* dict = object->as_dictionary()) pending.push_back(dict);
  if (pdf::Stream* stream = object->as_stream()) pending.push_back(&stream->dict);
  // Depth-bounded: converter output nests a shading at most in a pattern in resources.
  for (int depth = 0; depth < 4 && !pending.empty(); ++depth) {
    std::vector<pdf::Dictionary*> next;
    for (pdf::Dictionary* dict : pending) {
      if (dict->get("ShadingType")) {
        settle_shading(document, *dict);
        continue;
      }
      for (const auto& entry : *dict) {
        if (pdf::Dictionary* inner = dict->get(entry.key)->as_dictionary()) next.push_back(inner);
      }
    }
    pending = std::move(next);
  }
}

}  // namespace

void settle_gradient_edges(pdf::Document& document) {
  std::vector<pdf::ObjectId> ids;
  for (const auto& [id, object] : document.objects()) ids.push_back(id);
  for (const pdf::ObjectId id : ids) settle_shadings_within(document, id);
}

}  // namespace folv::sheet
