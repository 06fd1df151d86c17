// The built-in font that every text the program draws into its PDFs is set in: a
// TrueType font carried in the program, parsed once per process, measured,
// encoded for Identity-H show-text strings and embedded as a Type 0 font.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "folv/pdf/document.hpp"
#include "folv/sheet/glyph_set.hpp"

namespace folv::sheet {

class FontError {
 public:
  struct FontParse {
    std::string text;
    friend bool operator==(const FontParse&, const FontParse&) = default;
  };
  struct NoGlyph {
    char32_t character = 0;
    friend bool operator==(const NoGlyph&, const NoGlyph&) = default;
  };
  struct NoHorizontalMetrics {
    std::uint16_t glyph = 0;
    friend bool operator==(const NoHorizontalMetrics&, const NoHorizontalMetrics&) = default;
  };
  struct FontEmbedding {
    std::string text;
    friend bool operator==(const FontEmbedding&, const FontEmbedding&) = default;
  };
  using Detail = std::variant<FontParse, NoGlyph, NoHorizontalMetrics, FontEmbedding>;

  explicit FontError(Detail detail) : detail_(std::move(detail)) {}

  const Detail& detail() const { return detail_; }
  // "font parse error: {}", "character {} (U+{:04X}) has no glyph in the bundled
  // font", "glyph {} has no horizontal metrics", "font embedding error: {}".
  std::string message() const;

  friend bool operator==(const FontError&, const FontError&) = default;

 private:
  Detail detail_;
};

// The family name of the built-in font, the one family SVG text may ask for.
inline constexpr std::string_view kBuiltinFontFamily = "Roboto";

// The bytes of the built-in TrueType file.
std::span<const unsigned char> builtin_font_data();

// The parsed font: what the program needs of it, read once and immutable after, so
// any thread may use it.
class FontFace {
 public:
  // Parses a TrueType file (face index 0).
  static std::expected<FontFace, FontError> parse(std::span<const unsigned char> data);

  std::span<const unsigned char> data() const { return data_; }
  std::uint16_t units_per_em() const { return units_per_em_; }
  std::uint32_t glyph_count() const { return static_cast<std::uint32_t>(advances_.size()); }
  // The `head` bounding box: xMin, yMin, xMax, yMax in font units.
  const std::array<std::int16_t, 4>& bbox() const { return bbox_; }
  std::int16_t ascender() const { return ascender_; }
  std::int16_t descender() const { return descender_; }
  // From an OS/2 table of version 2 or later.
  std::optional<std::int16_t> cap_height() const { return cap_height_; }
  bool has_cmap() const { return !glyphs_.empty(); }

  // The glyph of the first Unicode subtable that maps `c`; 0 when none does.
  std::uint16_t glyph_for(char32_t c) const;
  // The smallest code point any Unicode subtable maps to `glyph`.
  std::optional<char32_t> code_point_of(std::uint16_t glyph) const;
  std::expected<std::uint16_t, FontError> advance(std::uint16_t glyph) const;

 private:
  std::span<const unsigned char> data_;
  std::uint16_t units_per_em_ = 0;
  std::array<std::int16_t, 4> bbox_{};
  std::int16_t ascender_ = 0;
  std::int16_t descender_ = 0;
  std::optional<std::int16_t> cap_height_;
  std::unordered_map<char32_t, std::uint16_t> glyphs_;
  std::vector<char32_t> code_points_;  // by glyph; kNoCodePoint where none
  std::vector<std::uint16_t> advances_;
};

// The built-in font parsed on first use; a failed parse stays failed.
std::expected<const FontFace*, FontError> bundled_font_face();

// One glyph per character; NoGlyph for the first character the font lacks.
std::expected<std::vector<std::uint16_t>, FontError> glyph_ids_for_text(const FontFace& face, std::string_view text);
// Two bytes per glyph id, big-endian: an Identity-H show-text operand.
std::expected<std::string, FontError> encode_text_glyphs(const FontFace& face, std::string_view text);
std::expected<std::uint16_t, FontError> glyph_advance(const FontFace& face, std::uint16_t glyph);
// size × (sum of the advances) ÷ units per em.
std::expected<double, FontError> measure_text_width(const FontFace& face, std::string_view text, double size_pt);

// The ToUnicode CMap of the glyphs, each mapped from its smallest code point.
std::expected<std::string, FontError> to_unicode_cmap(const FontFace& face, const GlyphSet& glyphs);

// Adds the whole font as a Type 0 font (CIDFontType2, Identity-H) with the widths
// and ToUnicode entries of `glyphs`; returns the Type 0 font's id. Nothing is added
// on failure.
std::expected<pdf::ObjectId, FontError> embed_bundled_font(const FontFace& face, pdf::Document& document,
                                                           const GlyphSet& glyphs);

}  // namespace folv::sheet
