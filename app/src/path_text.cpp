#include "folvane/path_text.hpp"

#include <unicode/unistr.h>

namespace folvane {

std::string path_text(const std::filesystem::path& path) {
  std::string text;
  icu::UnicodeString::fromUTF8(path.native()).toUTF8String(text);
  return text;
}

}  // namespace folvane
