// Small operations of the output writer: content-stream encoding, the font subset
// tag, the temporary save path, RGBA flattening and reference renumbering.
#pragma once

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/pdf/error.hpp"
#include "folv/pdf/object.hpp"
#include "folv/sheet/glyph_set.hpp"

namespace folv::sheet {

// One content-stream operation: its operands, then its operator.
struct ContentOp {
  std::string op;
  std::vector<pdf::Object> operands;
};

// A number as a content-stream operand: a single-precision real.
inline pdf::Object real_operand(double value) { return pdf::Object::real(static_cast<float>(value)); }

// Old object id to new object id, filled while objects are copied between documents.
using IdMap = std::map<pdf::ObjectId, pdf::ObjectId>;

// Content-stream text written an operation at a time: each operand in PDF syntax
// followed by one blank, then the operator; one line feed between operations, none
// after the last. The first operand PDF cannot express (a non-finite real, a stream)
// fails the text.
class ContentText {
 public:
  void op(std::string_view op, std::initializer_list<pdf::Object> operands = {}) {
    this->op(op, std::span(operands.begin(), operands.size()));
  }
  void op(std::string_view op, std::span<const pdf::Object> operands);
  // Appends `ops`, each as op() writes it.
  void ops(const std::vector<ContentOp>& ops);
  std::expected<std::string, pdf::PdfError> take() &&;

 private:
  std::string out_;
  std::optional<pdf::PdfError> failure_;
};

// The operations as ContentText writes them.
std::expected<std::string, pdf::PdfError> encode_content_ops(const std::vector<ContentOp>& ops);

// Six capital letters from the SHA-256 of the ids as big-endian 16-bit numbers.
std::string glyph_set_digest(const GlyphSet& glyphs);

// ".{name}.partial" beside `target`; fails with "output path {} has no file name".
std::expected<std::filesystem::path, core::CoreError> partial_save_path(const std::filesystem::path& target);

// Three bytes per complete RGBA pixel, each channel blended onto white.
std::string rgba_over_white(std::string_view rgba);

// Rewrites every reference inside `object` (arrays, dictionaries, stream
// dictionaries) whose id the map holds; stream data is not touched.
void renumber_references(pdf::Object& object, const IdMap& map);

// The mapped id of each id the map holds, in the order of `ids`.
template <typename Ids>
std::vector<pdf::ObjectId> mapped_object_ids(const Ids& ids, const IdMap& map) {
  std::vector<pdf::ObjectId> mapped;
  for (const pdf::ObjectId& id : ids) {
    if (auto found = map.find(id); found != map.end()) mapped.push_back(found->second);
  }
  return mapped;
}

// One reference per id, in order.
pdf::Array object_id_references(const std::vector<pdf::ObjectId>& ids);

}  // namespace folv::sheet
