// SVG text laid out with the built-in font alone, whatever fonts the machine has.
#pragma once

#include <expected>
#include <string>

typedef struct _PangoFontMap PangoFontMap;

namespace folv::sheet {

// While it lives, the text of SVG drawings that the calling thread draws is set in the
// built-in font: the thread's default font map is one whose font configuration holds
// only that font. The thread's previous default comes back at the end of the scope, so
// other text the thread draws (a window's, say) keeps the machine's fonts.
class BuiltinFontScope {
 public:
  static std::expected<BuiltinFontScope, std::string> enter();

  BuiltinFontScope(BuiltinFontScope&& other) noexcept;
  BuiltinFontScope& operator=(BuiltinFontScope&&) = delete;
  ~BuiltinFontScope();

 private:
  explicit BuiltinFontScope(PangoFontMap* previous) : previous_(previous) {}

  PangoFontMap* previous_;  // owned reference; null once moved from
};

}  // namespace folv::sheet
