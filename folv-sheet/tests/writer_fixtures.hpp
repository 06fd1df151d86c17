// Shared pieces of the output-writer tests: placed cells, a mark drawing that sets
// its texts in the built-in font, and a writer over registered inputs.
#pragma once

#include <fmt/format.h>

#include "folv/sheet/builtin_font.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "folv/sheet/writer/writer_utils.hpp"
#include "plan_fixtures.hpp"

namespace folv::sheet::testing {

inline plan::PlacedCell cell_at(std::uint32_t index, std::uint64_t input, std::uint32_t page, double e, double f,
                                core::Rect rect = {}) {
  plan::PlacedCell cell;
  cell.cell_index = index;
  cell.source = plan::PageRef{plan::testing::id_of(input), page};
  cell.transform = {1, 0, 0, 1, e, f};
  cell.cell_rect_pt = rect;
  return cell;
}

// One layer per Text item of each mark layer, named after the first word of the
// layer kind; texts are set at their position in the built-in font.
inline MarkDrawing text_marks() {
  return [](const plan::SheetMarks& marks, bool,
            GlyphSet& glyphs) -> std::expected<std::vector<ContentLayer>, std::string> {
    const FontFace& face = *bundled_font_face().value();
    std::vector<ContentLayer> layers;
    for (const plan::MarkLayer& layer : marks.layers) {
      std::string content;
      for (const plan::MarkItem& item : layer.items) {
        const auto* text = std::get_if<plan::mark_item::Text>(&item);
        if (text == nullptr) continue;
        auto ids = glyph_ids_for_text(face, text->text);
        if (!ids) return std::unexpected(ids.error().message());
        glyphs.insert(ids->begin(), ids->end());
        std::vector<ContentOp> ops{
            {"BT", {}},
            {"Tf", {pdf::Object::name("MF1"), real_operand(text->font_size_pt)}},
            {"Td", {real_operand(text->x), real_operand(text->y)}},
            {"Tj", {pdf::Object::string(encode_text_glyphs(face, text->text).value(), pdf::StringFormat::Hexadecimal)}},
            {"ET", {}}};
        content += encode_content_ops(ops).value() + "\n";
      }
      layers.push_back({content, layer.kind == plan::MarkLayerKind::Slug ? "Slug Line" : "Cut Marks"});
    }
    return layers;
  };
}

inline plan::SheetMarks slug(std::string text, double x, double y) {
  plan::mark_item::Text item;
  item.x = x;
  item.y = y;
  item.text = std::move(text);
  item.font_size_pt = 10;
  return plan::SheetMarks{{plan::MarkLayer{plan::MarkLayerKind::Slug, {item}}}};
}

}  // namespace folv::sheet::testing
