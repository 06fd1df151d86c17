#include "folv/render/overlay_text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/render/pixel_size.hpp"
#include "folv/sheet/builtin_font.hpp"

namespace folv::render {
namespace {

struct LibraryFree {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceFree {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<FT_LibraryRec_, LibraryFree>;
using Face = std::unique_ptr<FT_FaceRec_, FaceFree>;

RenderError parse_error(std::string text) {
  return RenderError::other(fmt::format("overlay font cannot be parsed: {}", text));
}

std::string freetype_error(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text != nullptr ? text : fmt::format("FreeType error {}", error);
}

// White space in the Unicode sense.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code points of `text`; a malformed sequence reads as U+FFFD.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

std::string utf8_of(char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
  return {bytes, length};
}

// The font: the parsed metrics and character maps, and a FreeType face of the same
// bytes for outlines and kerning.
struct Font {
  const sheet::FontFace* face = nullptr;
  Library library;
  Face outlines;
};

std::expected<Font, RenderError> open_font() {
  auto face = sheet::bundled_font_face();
  if (!face) return std::unexpected(parse_error(face.error().message()));
  Font font{.face = *face, .library = nullptr, .outlines = nullptr};
  FT_Library library = nullptr;
  if (FT_Error error = FT_Init_FreeType(&library)) return std::unexpected(parse_error(freetype_error(error)));
  font.library.reset(library);
  const auto data = font.face->data();
  FT_Face outlines = nullptr;
  if (FT_Error error = FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &outlines)) {
    return std::unexpected(parse_error(freetype_error(error)));
  }
  font.outlines.reset(outlines);
  if (font.face->ascender() - font.face->descender() <= 0) {
    return std::unexpected(parse_error("the ascender does not lie above the descender"));
  }
  return font;
}

// Everything a text is refused for, checked before anything is drawn.
std::expected<void, RenderError> check_text(const Font& font, const OverlayText& text) {
  if (!std::isfinite(text.size_pt) || text.size_pt <= 0 || text.size_pt > kMaxOverlayTextSizePt) {
    return std::unexpected(RenderError::other(fmt::format(
        "overlay text size {} must be finite, positive and at most 10000 pt", core::text::display(text.size_pt))));
  }
  for (char32_t c : code_points(text.text)) {
    if (is_white_space(c) || font.face->glyph_for(c) != 0) continue;
    return std::unexpected(RenderError::other(
        fmt::format("overlay font has no glyph for U+{:04X} '{}'", static_cast<std::uint32_t>(c), utf8_of(c))));
  }
  return {};
}

// The picture being drawn into, and the colour of the glyph being drawn.
struct Target {
  std::span<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<std::uint8_t, 4> rgba{};
  // The clipped glyph box, in picture pixels.
  std::int64_t left = 0;
  std::int64_t bottom = 0;
};

std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); }

// Blends one run of a glyph's coverage into the picture. Span rows count upwards from
// the clipped box's bottom edge.
void blend_spans(int y, int count, const FT_Span* spans, void* user) {
  const auto& target = *static_cast<const Target*>(user);
  const std::int64_t row = target.bottom - 1 - y;
  const float alpha = target.rgba[3] / 255.0f;
  for (int s = 0; s < count; ++s) {
    const float a = std::min(1.0f, spans[s].coverage / 255.0f * alpha);
    if (a <= 0) continue;
    std::uint8_t* px =
        target.pixels.data() +
        (static_cast<std::size_t>(row) * target.width + static_cast<std::size_t>(target.left + spans[s].x)) * 4;
    for (int i = 0; i < spans[s].len; ++i, px += 4) {
      for (int c = 0; c < 3; ++c) px[c] = to_byte(px[c] * (1 - a) + target.rgba[c] * a);
      px[3] = to_byte(a * (255.0f - px[3]) + px[3]);
    }
  }
}

// Draws glyph `glyph` with its origin at (cx, yb) picture pixels, `k` pixels per font
// unit. Only the part of its pixel box inside the picture is rasterised.
void draw_glyph(const Font& font, Target& target, std::uint16_t glyph, float cx, float yb, float k) {
  FT_Face face = font.outlines.get();
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
  FT_Outline& outline = face->glyph->outline;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || outline.n_points == 0) return;
  FT_BBox box{};
  FT_Outline_Get_CBox(&outline, &box);

  // The glyph's pixel box, from the integer and fractional parts of its origin.
  const float tx = std::trunc(cx);
  const float fx = cx - tx;
  const float ty = std::trunc(yb);
  const float fy = yb - ty;
  const double left = std::floor(box.xMin * k + fx) + tx;
  const double top = std::floor(fy - box.yMax * k) + ty;
  const double right = std::ceil(box.xMax * k + fx) + tx;
  const double bottom = std::ceil(fy - box.yMin * k) + ty;
  const double clip_left = std::max(left, 0.0);
  const double clip_top = std::max(top, 0.0);
  const double clip_right = std::min(right, static_cast<double>(target.width));
  const double clip_bottom = std::min(bottom, static_cast<double>(target.height));
  // Also false for a box that is not finite.
  if (!(clip_left < clip_right && clip_top < clip_bottom)) return;
  target.left = static_cast<std::int64_t>(clip_left);
  target.bottom = static_cast<std::int64_t>(clip_bottom);

  // Outline points into the clipped box, y up from its bottom edge, in 26.6 pixels.
  const double origin_x = cx - clip_left;
  const double origin_y = clip_bottom - yb;
  for (FT_Short i = 0; i < outline.n_points; ++i) {
    FT_Vector& point = outline.points[i];
    point.x = std::lround((point.x * static_cast<double>(k) + origin_x) * 64);
    point.y = std::lround((point.y * static_cast<double>(k) + origin_y) * 64);
  }
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = blend_spans;
  params.user = &target;
  params.clip_box = {0, 0, static_cast<FT_Pos>(clip_right - clip_left), static_cast<FT_Pos>(clip_bottom - clip_top)};
  FT_Outline_Render(font.library.get(), &outline, &params);
}

// The horizontal kerning of the pair in font units; 0 without a kern table.
float kerning(const Font& font, std::uint16_t previous, std::uint16_t glyph) {
  FT_Face face = font.outlines.get();
  if (!FT_HAS_KERNING(face)) return 0;
  FT_Vector delta{};
  if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNSCALED, &delta) != 0) return 0;
  return static_cast<float>(delta.x);
}

void draw_text(const Font& font, Target& target, const OverlayText& text, float s) {
  const float px = text.size_pt * s;
  const float k = px / static_cast<float>(font.face->ascender() - font.face->descender());
  if (!(k > 0)) return;
  std::vector<std::uint16_t> glyphs;
  for (char32_t c : code_points(text.text)) glyphs.push_back(font.face->glyph_for(c));
  auto advance = [&](std::uint16_t glyph) {
    auto units = font.face->advance(glyph);
    return units ? static_cast<float>(*units) : 0.0f;
  };

  float width = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (i > 0) width += kerning(font, glyphs[i - 1], glyphs[i]) * k;
    width += advance(glyphs[i]) * k;
  }
  float caret = text.x_pt * s + std::max(0.0f, (text.width_pt * s - width) * text.align);
  const float baseline = font.face->ascender() * k + text.y_pt * s;
  target.rgba = text.rgba;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (i > 0) caret += kerning(font, glyphs[i - 1], glyphs[i]) * k;
    draw_glyph(font, target, glyphs[i], caret, baseline, k);
    caret += advance(glyphs[i]) * k;
  }
}

}  // namespace

std::expected<void, RenderError> rasterize_overlay_text(std::span<std::uint8_t> pixels, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t dpi,
                                                        const std::vector<OverlayText>& texts) {
  const std::uint64_t needed = std::uint64_t{width} * 4 * height;
  if (pixels.size() != needed) {
    return std::unexpected(RenderError::other(
        fmt::format("overlay bitmap has {} bytes, {}x{} RGBA needs {}", pixels.size(), width, height, needed)));
  }
  // Beyond the largest render resolution glyph coordinates would outgrow the rasteriser's.
  if (dpi > kMaxDpi) {
    return std::unexpected(RenderError::other(fmt::format("overlay resolution {} dpi is above {}", dpi, kMaxDpi)));
  }
  auto font = open_font();
  if (!font) return std::unexpected(std::move(font.error()));
  for (const OverlayText& text : texts) {
    if (text.text.empty()) continue;
    if (auto checked = check_text(*font, text); !checked) return checked;
  }
  Target target{.pixels = pixels, .width = width, .height = height};
  const float s = static_cast<float>(dpi) / 72.0f;
  for (const OverlayText& text : texts) {
    if (!text.text.empty()) draw_text(*font, target, text, s);
  }
  return {};
}

}  // namespace folv::render
