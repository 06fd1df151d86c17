// The SVG parser's language fixed to English: it would match systemLanguage against the
// machine's locale, so the test is made here and its outcome written into the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace folv::sheet {

// Whether a systemLanguage value names English: one of its comma-separated tags is "en"
// or starts with "en-", in any case.
bool names_english(std::string_view value);

// An element that carries systemLanguage: where it starts in the text, and whether the
// value names English.
struct LanguageTest {
  std::size_t element = 0;
  bool english = false;
};

// `text` with the systemLanguage attribute of each tested element decided: removed where
// it names English, emptied (never matched) where it does not. `tests` in text order.
std::string with_language_decided(std::string_view text, const std::vector<LanguageTest>& tests);

}  // namespace folv::sheet
