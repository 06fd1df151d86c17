/*
 * Turns in-memory values into forms a PDF writer needs: content stream text, a font subset's tag,
 * a temporary output path, opaque pixels and renumbered object references. Content operators
 * gather in one text buffer, and the first operand that cannot be written stops all later
 * appending until the taker receives that error. The other helpers keep no state between calls.
 */
#include "folv/sheet/writer/writer_utils.hpp"

#include <array>

#include <fmt/format.h>

#include "folv/core/digest.hpp"
#include "folv/pdf/syntax.hpp"

namespace folv::sheet {

void ContentText::op(std::string_view op, std::span<const pdf::Object> operands) {
  // A failed operator may leave some operands in the buffer; the kept error ensures that take()
  // never hands out that partial text.
  if (failure_) return;
  if (!out_.empty()) out_ += '\n';
  for (const pdf::Object& operand : operands) {
    if (!pdf::syntax::append_object(out_, operand)) {
      failure_ = pdf::PdfError(
          fmt::format("content operand {} of {} cannot be written", pdf::to_pdf_syntax(operand), op));
      return;
    }
    out_ += ' ';
  }
  out_ += op;
}

void ContentText::ops(const std::vector<ContentOp>& ops) {
  for (const ContentOp& each : ops) op(each.op, each.operands);
}

std::expected<std::string, pdf::PdfError> ContentText::take() && {
  if (failure_) return std::unexpected(std::move(*failure_));
  return std::move(out_);
}

std::expected<std::string, pdf::PdfError> encode_content_ops(const std::vector<ContentOp>& ops) {
  ContentText text;
  text.ops(ops);
  return std::move(text).take();
}

std::string glyph_set_digest(const GlyphSet& glyphs) {
  std::string bytes;
  bytes.reserve(glyphs.size() * 2);
  for (std::uint16_t glyph : glyphs) {
    // Two bytes per glyph, high byte first, so 0x0102 hashes as 01 02 on any machine.
    bytes += static_cast<char>(glyph >> 8);
    bytes += static_cast<char>(glyph & 0xFF);
  }
  const core::Sha256 digest = core::sha256(bytes);
  std::string tag(6, 'A');
  // Each digest byte picks a letter modulo 26: 27 gives B.
  for (std::size_t i = 0; i < tag.size(); ++i) tag[i] = static_cast<char>('A' + digest[i] % 26);
  return tag;
}

std::expected<std::filesystem::path, core::CoreError> partial_save_path(const std::filesystem::path& target) {
  std::filesystem::path name = target.filename();
  // A path such as "out/" ends in an empty name.
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(core::CoreError::pdf(fmt::format("output path {} has no file name", target.string())));
  }
  return target.parent_path() / ("." + name.string() + ".partial");
}

std::string rgba_over_white(std::string_view rgba) {
  std::string rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    unsigned alpha = static_cast<unsigned char>(rgba[i + 3]);
    for (std::size_t c = 0; c < 3; ++c) {
      unsigned value = static_cast<unsigned char>(rgba[i + c]);
      // Blends with white: value 100 at alpha 128 gives (12800 + 32385) / 255 = 177, rounded down.
      rgb += static_cast<char>((value * alpha + 255 * (255 - alpha)) / 255);
    }
  }
  return rgb;
}

namespace {

void renumber_dictionary(pdf::Dictionary& dict, const IdMap& map) {
  for (const auto& entry : dict) renumber_references(*dict.get(entry.key), map);
}

}  // namespace

void renumber_references(pdf::Object& object, const IdMap& map) {
  if (auto id = object.as_reference()) {
    // Ids absent from the map stay. A replacement isn't looked up again, so with 1→2 and 2→3, 1
    // becomes 2; a second pass would make it 3.
    if (auto found = map.find(*id); found != map.end()) object = pdf::Object(found->second);
  } else if (pdf::Array* array = object.as_array()) {
    for (pdf::Object& element : *array) renumber_references(element, map);
  } else if (pdf::Dictionary* dict = object.as_dictionary()) {
    renumber_dictionary(*dict, map);
  } else if (pdf::Stream* stream = object.as_stream()) {
    renumber_dictionary(stream->dict, map);
  }
}

pdf::Array object_id_references(const std::vector<pdf::ObjectId>& ids) {
  pdf::Array references;
  references.reserve(ids.size());
  for (pdf::ObjectId id : ids) references.emplace_back(id);
  return references;
}

}  // namespace folv::sheet
