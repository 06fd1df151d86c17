// The printer's marks of one sheet side as PDF content: one piece per mark layer with
// the name of its optional-content layer, drawn in device colours, texts in the
// built-in font through their 2-byte glyph codes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folv/plan/sheet_marks.hpp"
#include "folv/sheet/builtin_font.hpp"
#include "folv/sheet/glyph_set.hpp"
#include "folv/sheet/marks/optional_content.hpp"
#include "folv/sheet/writer/writer.hpp"

namespace folv::sheet {

class MarkDrawError {
 public:
  struct Font {
    FontError error;
    friend bool operator==(const Font&, const Font&) = default;
  };
  struct SpotColour {
    friend bool operator==(const SpotColour&, const SpotColour&) = default;
  };
  struct Rotation {
    double degrees = 0;
    friend bool operator==(const Rotation&, const Rotation&) = default;
  };
  struct NonFinite {
    friend bool operator==(const NonFinite&, const NonFinite&) = default;
  };
  using Detail = std::variant<Font, SpotColour, Rotation, NonFinite>;

  explicit MarkDrawError(Detail detail) : detail_(std::move(detail)) {}

  const Detail& detail() const { return detail_; }
  // "mark text cannot be drawn: {}", "spot colours cannot be drawn in marks",
  // "mark text rotation {} is not 0, 90 or -90", "mark layout contains a non-finite number".
  std::string message() const;

  friend bool operator==(const MarkDrawError&, const MarkDrawError&) = default;

 private:
  Detail detail_;
};

// The drawing of one layer; its name is always set.
using DrawnLayer = ContentLayer;

// "Cut Marks" (cut lines and corners alike), "Fold Marks", "Registration",
// "Colour Bars", "Slug", "Manual Marks".
std::string_view mark_layer_name(plan::MarkLayerKind kind);

// One layer wrapped in q … Q. `rgb_output` draws in RGB, else CMYK; the glyphs of
// its texts join `glyphs`.
std::expected<DrawnLayer, MarkDrawError> draw_marks(const plan::MarkLayer& layer, bool rgb_output, GlyphSet& glyphs);

// Every layer in order; on failure nothing is returned and `glyphs` is unchanged.
std::expected<std::vector<DrawnLayer>, MarkDrawError> append_marks(const plan::SheetMarks& marks, bool rgb_output,
                                                                   GlyphSet& glyphs);

// append_marks as the writer's mark drawing, the error as its message.
MarkDrawing mark_drawing();

}  // namespace folv::sheet
