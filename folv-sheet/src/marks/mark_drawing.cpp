/*
 * Writes laid-out marks as PDF content, one stream per layer. LayerWriter visits the items of a
 * layer, checks an item fully before writing it, and wraps it in its own q and Q so that colour,
 * line width and dash do not reach the next. append_marks collects the layers of a sheet side with
 * the glyphs their texts use, and mark_drawing offers the same as a callback whose errors are
 * plain text.
 */
#include "folv/sheet/marks/mark_drawing.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::sheet {
namespace {

using core::MarkColor;
namespace item = plan::mark_item;

// The content selects its font by this name, so the resources it is drawn with must map the name
// to the mark font.
constexpr std::string_view kMarkFontResource = "MF1";
constexpr double kBezierCircle = 0.5522847498;  // control-point distance of a quarter circle, per radius

std::unexpected<MarkDrawError> fail(MarkDrawError::Detail detail) {
  return std::unexpected(MarkDrawError(std::move(detail)));
}

// PDF has no way to write NaN or infinity, so items are tested before anything reaches the stream.
bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Four decimals, every operand followed by a blank.
void put(std::string& out, std::initializer_list<double> values) {
  for (double v : values) {
    core::text::append_fixed(out, v, 4);
    out += ' ';
  }
}

enum class Paint { Stroke, Fill };

// Spot colours are refused for either output. In RGB, registration and other colours both become
// black. In CMYK, registration puts full ink on all four plates and the others use black alone.
std::expected<std::string_view, MarkDrawError> color_operator(const MarkColor& color, Paint paint, bool rgb) {
  if (std::holds_alternative<core::mark_color::Spot>(color)) return fail(MarkDrawError::SpotColour{});
  bool stroke = paint == Paint::Stroke;
  if (rgb) return stroke ? "0 0 0 RG\n" : "0 0 0 rg\n";
  if (std::holds_alternative<core::mark_color::Registration>(color)) return stroke ? "1 1 1 1 K\n" : "1 1 1 1 k\n";
  return stroke ? "0 0 0 1 K\n" : "0 0 0 1 k\n";
}

// One writer serves one layer. Its buffer opens with a q that draw_marks closes, and the glyph set
// is held by reference, so it must outlive the writer.
class LayerWriter {
 public:
  LayerWriter(bool rgb, GlyphSet& glyphs) : rgb_(rgb), glyphs_(glyphs) {}

  std::expected<void, MarkDrawError> operator()(const item::Line& l) {
    if (!finite({l.x0, l.y0, l.x1, l.y1, l.weight_pt})) return fail(MarkDrawError::NonFinite{});
    auto color = color_operator(l.color, Paint::Stroke, rgb_);
    if (!color) return std::unexpected(color.error());
    if (l.dash && !finite({(*l.dash)[0], (*l.dash)[1]})) return fail(MarkDrawError::NonFinite{});
    // From here on the item cannot fail, so no half-written mark is left in the buffer.
    begin_stroke(*color, l.weight_pt);
    if (l.dash) {
      out_ += fmt::format("[{} {}] 0 d\n", core::text::fixed((*l.dash)[0], 4), core::text::fixed((*l.dash)[1], 4));
    }
    put(out_, {l.x0, l.y0});
    out_ += "m ";
    put(out_, {l.x1, l.y1});
    out_ += "l S\nQ\n";
    return {};
  }

  std::expected<void, MarkDrawError> operator()(const item::Circle& c) {
    if (!finite({c.cx, c.cy, c.r, c.weight_pt})) return fail(MarkDrawError::NonFinite{});
    auto color = color_operator(c.color, Paint::Stroke, rgb_);
    if (!color) return std::unexpected(color.error());
    begin_stroke(*color, c.weight_pt);
    // Four cubic arcs, counter-clockwise from angle 0.
    const double x = c.cx;
    const double y = c.cy;
    const double r = c.r;
    // For a radius of 10 the control points lie 5.5228 along the tangent.
    const double h = r * kBezierCircle;
    put(out_, {x + r, y});
    out_ += "m\n";
    // A row holds two control points and the end point. The arc starts where the one before it
    // ended, and the last row ends at the starting point.
    const std::array<std::array<double, 6>, 4> arcs = {{{x + r, y + h, x + h, y + r, x, y + r},
                                                        {x - h, y + r, x - r, y + h, x - r, y},
                                                        {x - r, y - h, x - h, y - r, x, y - r},
                                                        {x + h, y - r, x + r, y - h, x + r, y}}};
    for (const auto& a : arcs) {
      put(out_, {a[0], a[1], a[2], a[3], a[4], a[5]});
      out_ += "c\n";
    }
    out_ += "S\nQ\n";
    return {};
  }

  std::expected<void, MarkDrawError> operator()(const item::Patch& p) {
    const auto& [c, m, y, k] = p.cmyk;
    if (!finite({p.rect.x, p.rect.y, p.rect.w, p.rect.h, c, m, y, k})) return fail(MarkDrawError::NonFinite{});
    out_ += "q\n";
    if (rgb_) {
      // Plain arithmetic without a colour profile: full cyan gives 0 1 1, and black at 0.5 alone
      // gives 0.5 0.5 0.5.
      put(out_, {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)});
      out_ += "rg\n";
    } else {
      put(out_, {c, m, y, k});
      out_ += "k\n";
    }
    put(out_, {p.rect.x, p.rect.y, p.rect.w, p.rect.h});
    out_ += "re f\nQ\n";
    return {};
  }

  std::expected<void, MarkDrawError> operator()(const item::Text& t) {
    if (!finite({t.x, t.y, t.font_size_pt, t.rotation_deg})) return fail(MarkDrawError::NonFinite{});
    std::string_view matrix;
    // The matrices are exact cosines and sines, which is why only these three angles pass; 270 is
    // refused although it turns like -90. The angle is checked before the empty text, so a wrong
    // one fails even when there is nothing to draw.
    if (t.rotation_deg == 0) {
      matrix = "1 0 0 1";
    } else if (t.rotation_deg == 90) {
      matrix = "0 1 -1 0";
    } else if (t.rotation_deg == -90) {
      matrix = "0 -1 1 0";
    } else {
      return fail(MarkDrawError::Rotation{t.rotation_deg});
    }
    if (t.text.empty()) return {};
    auto face = bundled_font_face();
    if (!face) return fail(MarkDrawError::Font{face.error()});
    // The codes are the bytes to show and the ids are what the glyph set records. Both come from
    // the same face and text, so they must stay in step.
    auto codes = encode_text_glyphs(**face, t.text);
    if (!codes) return fail(MarkDrawError::Font{codes.error()});
    auto ids = glyph_ids_for_text(**face, t.text);
    if (!ids) return fail(MarkDrawError::Font{ids.error()});
    auto color = color_operator(t.color, Paint::Fill, rgb_);
    if (!color) return std::unexpected(color.error());
    // Placed after the last check, so a text that fails adds no glyphs.
    glyphs_.insert(ids->begin(), ids->end());

    out_ += "q\n";
    out_ += *color;
    out_ += fmt::format("BT\n/{} {} Tf\n{} ", kMarkFontResource, core::text::fixed(t.font_size_pt, 4), matrix);
    put(out_, {t.x, t.y});
    out_ += "Tm\n<";
    // A hex string needs no escaping, whatever bytes the codes contain. Byte 10 is written as 0A.
    for (unsigned char byte : *codes) out_ += fmt::format("{:02X}", byte);
    out_ += "> Tj\nET\nQ\n";
    return {};
  }

  // Moves the buffer out, so the writer is spent afterwards.
  std::string take() && { return std::move(out_); }

 private:
  void begin_stroke(std::string_view color, double weight) {
    out_ += "q\n";
    out_ += color;
    put(out_, {weight});
    out_ += "w\n";
  }

  bool rgb_;
  GlyphSet& glyphs_;
  std::string out_ = "q\n";
};

}  // namespace

std::string MarkDrawError::message() const {
  struct Visitor {
    std::string operator()(const Font& e) const { return "mark text cannot be drawn: " + e.error.message(); }
    std::string operator()(const SpotColour&) const { return "spot colours cannot be drawn in marks"; }
    std::string operator()(const Rotation& e) const {
      return fmt::format("mark text rotation {} is not 0, 90 or -90", core::text::display(e.degrees));
    }
    std::string operator()(const NonFinite&) const { return "mark layout contains a non-finite number"; }
  };
  return std::visit(Visitor{}, detail_);
}

std::string_view mark_layer_name(plan::MarkLayerKind kind) {
  using K = plan::MarkLayerKind;
  switch (kind) {
    case K::CutLines:
    // Both kinds of cut marks share one layer name.
    case K::CutCorners: return "Cut Marks";
    case K::Fold: return "Fold Marks";
    case K::Registration: return "Registration";
    case K::ColorBars: return "Colour Bars";
    case K::Slug: return "Slug";
    case K::Manual: return "Manual Marks";
  }
  // A kind without a case above would be undefined behaviour here, so a new kind needs its name
  // added first.
  std::unreachable();
}

std::expected<DrawnLayer, MarkDrawError> draw_marks(const plan::MarkLayer& layer, bool rgb_output, GlyphSet& glyphs) {
  LayerWriter writer(rgb_output, glyphs);
  for (const plan::MarkItem& mark : layer.items) {
    // The writer is passed as an lvalue, so the items append to one buffer in layer order, and
    // later marks paint over earlier ones.
    if (auto drawn = std::visit(writer, mark); !drawn) return std::unexpected(drawn.error());
  }
  std::string content = std::move(writer).take();
  // Closes the q the buffer began with. A layer without items still gives a balanced stream.
  content += "Q\n";
  return DrawnLayer{std::move(content), std::string(mark_layer_name(layer.kind))};
}

std::expected<std::vector<DrawnLayer>, MarkDrawError> append_marks(const plan::SheetMarks& marks, bool rgb_output,
                                                                   GlyphSet& glyphs) {
  // Glyphs gather in a local set and reach the caller's set only after the last layer, so a
  // failure leaves that set as it was.
  GlyphSet used;
  std::vector<DrawnLayer> layers;
  layers.reserve(marks.layers.size());
  for (const plan::MarkLayer& layer : marks.layers) {
    auto drawn = draw_marks(layer, rgb_output, used);
    if (!drawn) return std::unexpected(drawn.error());
    layers.push_back(std::move(*drawn));
  }
  glyphs.merge(used);
  return layers;
}

MarkDrawing mark_drawing() {
  return [](const plan::SheetMarks& marks, bool rgb,
            GlyphSet& glyphs) -> std::expected<std::vector<ContentLayer>, std::string> {
    auto layers = append_marks(marks, rgb, glyphs);
    if (!layers) return std::unexpected(layers.error().message());
    return std::move(*layers);
  };
}

}  // namespace folv::sheet
