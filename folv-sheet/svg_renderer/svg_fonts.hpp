// The fonts SVG text is set in: the built-in font for every character it has, and for any
// other the machine's fonts that fontconfig knows.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

typedef struct _PangoFontMap PangoFontMap;

namespace folv::sheet {

// The built-in font's bytes and family, which stay valid for the process's life; given
// once, before any text is looked at.
void set_builtin_font(std::span<const unsigned char> bytes, std::string_view family);

// While it lives, the text of SVG drawings that the calling thread draws is set through
// the SVG font configuration: the generic families and the built-in family are the
// built-in font alone (the machine's fonts of that family are left out, so that its bold
// and italic are made from it as everywhere), and characters it lacks fall back to the
// machine's fonts. The thread's previous default font map comes back at the end of the
// scope, so other text the thread draws (a window's, say) keeps the machine's own setup.
class SvgFontScope {
 public:
  static std::expected<SvgFontScope, std::string> enter();

  SvgFontScope(SvgFontScope&& other) noexcept;
  SvgFontScope& operator=(SvgFontScope&&) = delete;
  ~SvgFontScope();

 private:
  explicit SvgFontScope(PangoFontMap* previous) : previous_(previous) {}

  PangoFontMap* previous_;  // owned reference; null once moved from
};

// The characters of a UTF-8 text that no font of the SVG font configuration has, each
// once, in the order they first appear. Characters that are not drawn (white space,
// controls, format characters) are not looked at; invalid UTF-8 counts as U+FFFD.
std::expected<std::u32string, std::string> characters_without_font(std::string_view text);

}  // namespace folv::sheet
