#include "folv/vdp/overlay.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

#include "folv/core/text.hpp"
#include "folv/core/text_shortest.hpp"
#include "folv/sheet/builtin_font.hpp"

namespace folv::vdp {
namespace {

using Unexpected = std::unexpected<VdpBridgeError>;

// Numbers as they were written, so that a size typed as 10.555 shows as 10.56.
std::string fixed(double v, int decimals) { return core::text::fixed_shortest(v, decimals); }
std::string f4(double v) { return fixed(v, 4); }

std::expected<void, VdpBridgeError> check_colour(const std::array<double, 4>& cmyk) {
  for (double v : cmyk) {
    if (!(v >= 0 && v <= 100)) return Unexpected(VdpBridgeError::OverlayColour{cmyk});
  }
  return {};
}

std::expected<std::string, VdpBridgeError> colour_operator(const std::array<double, 4>& cmyk, bool rgb) {
  if (auto checked = check_colour(cmyk); !checked) return Unexpected(std::move(checked.error()));
  const double c = cmyk[0] / 100, m = cmyk[1] / 100, y = cmyk[2] / 100, k = cmyk[3] / 100;
  if (rgb) return fmt::format("{} {} {} rg", f4((1 - c) * (1 - k)), f4((1 - m) * (1 - k)), f4((1 - y) * (1 - k)));
  return fmt::format("{} {} {} {} k", f4(c), f4(m), f4(y), f4(k));
}

// The frame a text is aligned in: the box's width and height as the text's line runs, and
// the corner its line starts from.
struct QuarterFrame {
  bool quarter = false;  // turned by 90°, 180° or 270°
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

QuarterFrame quarter_frame(const core::Rect& box, double rotation_deg) {
  QuarterFrame f{false, box.x, box.y, box.w, box.h};
  if (!std::isfinite(rotation_deg)) return f;
  double turn = std::fmod(rotation_deg, 360.0);
  if (turn < 0) turn += 360;
  if (turn == 90) f = {true, box.x + box.w, box.y, box.h, box.w};
  else if (turn == 180) f = {true, box.x + box.w, box.y + box.h, box.w, box.h};
  else if (turn == 270) f = {true, box.x, box.y + box.h, box.h, box.w};
  return f;
}

// The cosine and sine of 0 to 3 quarter turns counter-clockwise.
constexpr int kCos[4] = {1, 0, -1, 0};
constexpr int kSin[4] = {0, 1, 0, -1};

// A field turned by quarter turns about its box's centre: the box it is laid out in as it
// reads (the box's sides exchanged at one or three), and the turn of a point and a
// direction of that layout onto the sheet.
class FieldTurn {
 public:
  FieldTurn(const core::Rect& box, std::uint32_t quarter_turns)
      : reading(box),
        cos_(kCos[quarter_turns % 4]),
        sin_(kSin[quarter_turns % 4]),
        cx_(box.x + box.w / 2),
        cy_(box.y + box.h / 2) {
    if (quarter_turns % 2 == 1) reading = {cx_ - box.h / 2, cy_ - box.w / 2, box.h, box.w};
  }

  void apply(double& x, double& y, double& cos, double& sin) const {
    if (cos_ == 1) return;
    const double ux = x - cx_, uy = y - cy_;
    x = cx_ + cos_ * ux - sin_ * uy;
    y = cy_ + sin_ * ux + cos_ * uy;
    const double c = cos;
    cos = cos_ * c - sin_ * sin + 0.0;
    sin = sin_ * c + cos_ * sin + 0.0;
  }

  core::Rect reading;  // the box as the field reads

 private:
  int cos_, sin_;
  double cx_, cy_;
};

// A text's glyphs in the built-in font, once its size is one that is drawn.
struct TextGlyphs {
  const sheet::FontFace* face = nullptr;
  std::vector<std::uint16_t> glyphs;
};

std::expected<TextGlyphs, VdpBridgeError> text_glyphs(const merged_field::Text& field) {
  const double s = field.font.size_pt;
  if (!(s > 0 && s <= kMaxOverlayTextSize)) {
    return Unexpected(VdpBridgeError::Other{
        fmt::format("overlay text size {} must be finite, positive and at most 10000 pt", core::text::display(s))});
  }
  auto face = sheet::bundled_font_face();
  if (!face) return Unexpected(VdpBridgeError::OverlayTextDraw{face.error()});
  auto glyphs = sheet::glyph_ids_for_text(**face, field.text);
  if (!glyphs) return Unexpected(VdpBridgeError::OverlayTextDraw{glyphs.error()});
  return TextGlyphs{.face = *face, .glyphs = std::move(*glyphs)};
}

std::expected<std::string, VdpBridgeError> text_fragment(const merged_field::Text& field, bool rgb,
                                                         sheet::GlyphSet& used_glyphs) {
  auto colour = colour_operator(field.font.color_cmyk, rgb);
  if (!colour) return colour;
  if (field.text.empty()) return std::string();
  const double s = field.font.size_pt;
  auto text = text_glyphs(field);
  if (!text) return Unexpected(std::move(text.error()));
  const std::vector<std::uint16_t>& glyphs = text->glyphs;
  auto width = sheet::measure_text_width(*text->face, field.text, s);
  if (!width) return Unexpected(VdpBridgeError::OverlayTextDraw{width.error()});

  // A text turned a quarter turn is laid out in its box turned with it: along the box's
  // height at 90° and 270°, from the box corner that is its lower left once turned. Any
  // other angle turns the text about the origin aligned on its unrotated line. A field
  // turned as a whole is laid out in its box as it reads, then turned about the centre.
  const FieldTurn turn(field.rect_pt, field.quarter_turns);
  const core::Rect& box = turn.reading;
  const QuarterFrame frame = quarter_frame(box, field.rotation_deg);
  double dx = 0;
  switch (field.align.horizontal) {
    case core::HorizontalAlign::Left: dx = 0; break;
    case core::HorizontalAlign::Center: dx = (frame.width - *width) * 0.5; break;
    case core::HorizontalAlign::Right: dx = frame.width - *width; break;
  }
  double dy = 0;
  switch (field.align.vertical) {
    case core::VerticalAlign::Top: dy = frame.height - s; break;
    case core::VerticalAlign::Middle: dy = (frame.height - 1.2 * s) * 0.5; break;
    case core::VerticalAlign::Bottom: dy = 0; break;
  }
  double cos = 1;
  double sin = 0;
  if (field.rotation_deg != 0) {
    const double r = field.rotation_deg * 0.017453292519943295;
    cos = std::cos(r);
    sin = std::sin(r);
  }
  dx = std::max(dx, 0.0);
  dy = std::max(dy, 0.0);
  double x0 = frame.quarter ? frame.x + dx * cos - dy * sin : box.x + dx;
  double y0 = frame.quarter ? frame.y + dx * sin + dy * cos : box.y + dy;
  turn.apply(x0, y0, cos, sin);

  std::string hex;
  hex.reserve(glyphs.size() * 4);
  for (std::uint16_t glyph : glyphs) fmt::format_to(std::back_inserter(hex), "{:04X}", glyph);
  std::string fragment = fmt::format("q\n{}\nBT\n/MF1 {} Tf\n{} {} {} {} {} {} Tm\n<{}> Tj\nET\nQ\n", *colour,
                                     fixed(s, 2), f4(cos), f4(sin), f4(-sin), f4(cos), f4(x0), f4(y0), hex);
  used_glyphs.insert(glyphs.begin(), glyphs.end());
  return fragment;
}

// Appends the decimal digits of `v` and a space; module runs are written this way, without
// the general number formatter, since a sheet of barcodes holds thousands of them.
void append_cells(std::string& out, std::uint32_t v) {
  char digits[10];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
  out += ' ';
}

// A matrix entry; the zeros a quarter turn leaves are written as such.
std::string entry(double v) { return v == 0 ? "0" : fixed(v, 6); }

// The matrix that maps the barcode's cells (x right, y down from its first row) onto its
// box, the bars turned by `turns` quarter turns counter-clockwise: the barcode as it reads
// is w' × h' (the box's height and width swapped at one or three turns), its cells scaled
// to that, turned, and set in the box from the corner its lower left comes to.
std::string cells_matrix(const core::Rect& box, std::uint32_t turns, double sx, double sy) {
  const int cos = kCos[turns % 4], sin = kSin[turns % 4];
  const double upright_h = turns % 2 == 1 ? box.w : box.h;
  const double corner_x[4] = {box.x, box.x + box.w, box.x + box.w, box.x};
  const double corner_y[4] = {box.y, box.y, box.y + box.h, box.y + box.h};
  const double e = corner_x[turns % 4] - sin * upright_h + 0.0;
  const double f = corner_y[turns % 4] + cos * upright_h + 0.0;
  return fmt::format("{} {} {} {} {} {} cm\n", entry(cos * sx), entry(sin * sx), entry(sin * sy), entry(-cos * sy),
                     f4(e), f4(f));
}

// The box painted white, which keeps the quiet zone clear of whatever lies below, then
// the dark cells' rectangles filled in solid black as one path. The matrix is mapped onto
// the box, its first row at the top of the barcode as it reads, so that the rectangles
// are whole cells and neighbours meet exactly.
std::expected<std::string, VdpBridgeError> barcode_fragment(const merged_field::Barcode& field, bool rgb) {
  if (!field.cells) return Unexpected(VdpBridgeError::Other{"a barcode that was only checked cannot be drawn"});
  const core::Rect& box = field.rect_pt;
  const BarcodeMatrix& cells = *field.cells;
  std::string fragment = fmt::format("q\n{}\n{} {} {} {} re\nf\n", *colour_operator({0, 0, 0, 0}, rgb), f4(box.x),
                                     f4(box.y), f4(box.w), f4(box.h));
  const std::vector<CellRect> runs = dark_runs(cells);
  const bool across = field.quarter_turns % 2 == 1;
  const double sx = cells.width > 0 ? (across ? box.h : box.w) / cells.width : 0;
  const double sy = cells.height > 0 ? (across ? box.w : box.h) / cells.height : 0;
  // A box without area shows no bars, and would make the matrix singular.
  if (!runs.empty() && std::abs(sx) >= 1e-6 && std::abs(sy) >= 1e-6) {
    fmt::format_to(std::back_inserter(fragment), "{}\n{}", *colour_operator({0, 0, 0, 100}, rgb),
                   cells_matrix(box, field.quarter_turns, sx, sy));
    fragment.reserve(fragment.size() + runs.size() * 20 + 8);
    for (const CellRect& r : runs) {
      append_cells(fragment, r.x);
      append_cells(fragment, r.y);
      append_cells(fragment, r.width);
      append_cells(fragment, r.height);
      fragment += "re\n";
    }
    fragment += "f\n";
  }
  fragment += "Q\n";
  return fragment;
}

}  // namespace

std::expected<std::string, VdpBridgeError> render_overlays(const MergedField& field, bool rgb_output,
                                                           sheet::GlyphSet& used_glyphs) {
  if (const auto* text = std::get_if<merged_field::Text>(&field)) return text_fragment(*text, rgb_output, used_glyphs);
  return barcode_fragment(std::get<merged_field::Barcode>(field), rgb_output);
}

std::expected<void, VdpBridgeError> check_overlay(const MergedField& field) {
  const auto* text = std::get_if<merged_field::Text>(&field);
  if (!text) return {};
  if (auto colour = check_colour(text->font.color_cmyk); !colour) return colour;
  if (text->text.empty()) return {};
  if (auto glyphs = text_glyphs(*text); !glyphs) return Unexpected(std::move(glyphs.error()));
  return {};
}

}  // namespace folv::vdp
