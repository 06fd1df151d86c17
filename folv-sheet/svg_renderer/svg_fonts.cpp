#include "svg_fonts.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace folv::sheet {
namespace {

struct BuiltinFont {
  std::span<const unsigned char> bytes;
  std::string_view family;
};
BuiltinFont builtin_font;

struct FontMapUnref {
  void operator()(PangoFontMap* map) const { g_object_unref(map); }
};

// The built-in font's bytes in an anonymous memory file that stays open for the process's
// life, so that fontconfig, FreeType and HarfBuzz open it by path like any font file and
// nothing is written to disk. Returns its path.
std::expected<std::string, std::string> hold_builtin_font() {
  const int fd = ::memfd_create("folvane-builtin-font", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("cannot hold the built-in font: {}", std::strerror(errno)));
  const std::span<const unsigned char> font = builtin_font.bytes;
  for (std::size_t done = 0; done < font.size();) {
    const ssize_t written = ::write(fd, font.data() + done, font.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const std::string reason = std::strerror(errno);
      ::close(fd);
      return std::unexpected(fmt::format("cannot hold the built-in font: {}", reason));
    }
    done += static_cast<std::size_t>(written);
  }
  return fmt::format("/proc/self/fd/{}", fd);
}

// The rules added to the machine's configuration: the built-in family comes first for the
// generic families, and the machine's own fonts of that family are left out.
std::string builtin_rules(std::string_view builtin_path) {
  std::string rules = fmt::format(
      "<?xml version=\"1.0\"?><fontconfig><selectfont>"
      "<acceptfont><pattern><patelt name=\"file\"><string>{0}</string></patelt></pattern></acceptfont>"
      "<rejectfont><pattern><patelt name=\"family\"><string>{1}</string></patelt></pattern></rejectfont>"
      "</selectfont>",
      builtin_path, builtin_font.family);
  for (std::string_view generic : {"serif", "sans-serif", "monospace", "cursive", "fantasy"}) {
    rules += fmt::format(
        "<match target=\"pattern\"><test name=\"family\"><string>{}</string></test>"
        "<edit name=\"family\" mode=\"prepend_first\" binding=\"strong\"><string>{}</string></edit></match>",
        generic, builtin_font.family);
  }
  return rules + "</fontconfig>";
}

struct SvgFonts {
  FcConfig* config = nullptr;
  // What the fonts that text can be set in cover together.
  FcCharSet* coverage = nullptr;
};

// Made once per process: the machine's font configuration and fonts, the rules above and
// the built-in font.
std::expected<SvgFonts, std::string> make_svg_fonts() {
  auto builtin = hold_builtin_font();
  if (!builtin) return std::unexpected(builtin.error());
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return std::unexpected(std::string("fontconfig cannot make a configuration"));
  auto refuse = [&](std::string text) {
    FcConfigDestroy(config);
    return std::unexpected(std::move(text));
  };
  // A machine without a configuration file still has the built-in font.
  FcConfigParseAndLoad(config, nullptr, FcFalse);
  const std::string rules = builtin_rules(*builtin);
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue)) {
    return refuse("fontconfig refused the SVG font rules");
  }
  if (!FcConfigBuildFonts(config)) return refuse("fontconfig cannot read the machine's fonts");
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(builtin->c_str()))) {
    return refuse("fontconfig refused the built-in font");
  }
  FcCharSet* coverage = FcCharSetCreate();
  for (FcSetName set : {FcSetApplication, FcSetSystem}) {
    const FcFontSet* fonts = FcConfigGetFonts(config, set);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcBool scalable = FcFalse;
      FcCharSet* chars = nullptr;
      // Text is laid out in outline fonts only.
      if (FcPatternGetBool(fonts->fonts[i], FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch)
        FcCharSetMerge(coverage, chars, nullptr);
    }
  }
  return SvgFonts{config, coverage};
}

const std::expected<SvgFonts, std::string>& svg_fonts() {
  static const std::expected<SvgFonts, std::string> fonts = make_svg_fonts();
  return fonts;
}

// Font maps are not thread-safe: each thread that draws SVG text gets its own, released
// when the thread ends.
std::expected<PangoFontMap*, std::string> thread_font_map() {
  thread_local std::unique_ptr<PangoFontMap, FontMapUnref> map;
  if (map) return map.get();
  const auto& fonts = svg_fonts();
  if (!fonts) return std::unexpected(fonts.error());
  map.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
  if (!map) return std::unexpected(std::string("no FreeType font map for SVG text"));
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map.get()), fonts->config);
  return map.get();
}

// Characters that are laid out without a glyph of their own.
bool drawn(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
  }
}

}  // namespace

void set_builtin_font(std::span<const unsigned char> bytes, std::string_view family) { builtin_font = {bytes, family}; }

std::expected<SvgFontScope, std::string> SvgFontScope::enter() {
  auto map = thread_font_map();
  if (!map) return std::unexpected(map.error());
  PangoFontMap* previous = PANGO_FONT_MAP(g_object_ref(pango_cairo_font_map_get_default()));
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(*map));
  return SvgFontScope(previous);
}

SvgFontScope::SvgFontScope(SvgFontScope&& other) noexcept : previous_(std::exchange(other.previous_, nullptr)) {}

SvgFontScope::~SvgFontScope() {
  if (previous_ == nullptr) return;
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(previous_));
  g_object_unref(previous_);
}

std::expected<std::u32string, std::string> characters_without_font(std::string_view text) {
  const auto& fonts = svg_fonts();
  if (!fonts) return std::unexpected(fonts.error());
  std::u32string missing;
  std::unordered_set<char32_t> seen;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    if (c < 0) c = 0xFFFD;
    if (!drawn(c) || FcCharSetHasChar(fonts->coverage, static_cast<FcChar32>(c))) continue;
    if (seen.insert(static_cast<char32_t>(c)).second) missing += static_cast<char32_t>(c);
  }
  return missing;
}

}  // namespace folv::sheet
