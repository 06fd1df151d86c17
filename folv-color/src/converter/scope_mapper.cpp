/*
 * Resolves inline images against the named colour spaces of a scope and records which names they
 * still need. convert_inline_image rebuilds the image, then scans the written colour space of the
 * result; the names gather in one set over all the images this mapper converts.
 */
#include "converter/scope_mapper.hpp"

#include "content/byte_classes.hpp"
#include "folv/core/text.hpp"
#include "images/inline_rebuild.hpp"

namespace folv::color {
namespace {

// Each slash starts a name that runs to white space, a delimiter or the end; #xx escapes
// with two hexadecimal digits are decoded, any other "#" stays.
void add_names(std::string_view value, std::set<std::string>& names) {
  std::size_t at = value.find('/');
  while (at != std::string_view::npos) {
    std::string bytes;
    std::size_t end = at + 1;
    while (end < value.size() && !is_pdf_white(value[end]) && !is_pdf_delimiter(value[end])) {
      if (value[end] == '#' && end + 2 < value.size() && hex_digit_value(value[end + 1]) >= 0 &&
          hex_digit_value(value[end + 2]) >= 0) {
        // "/A#42" gives "AB", since 4 * 16 + 2 is 66. An escape cut short by the end of the value,
        // as in "/A#4", stays as written.
        bytes.push_back(static_cast<char>(hex_digit_value(value[end + 1]) * 16 + hex_digit_value(value[end + 2])));
        end += 3;
      } else {
        bytes.push_back(value[end++]);
      }
    }
    names.insert(core::text::utf8_lossy(bytes));
    at = value.find('/', end);
  }
}

}  // namespace

std::optional<PdfColorSpace> lookup_color_space_name(const NamedColorSpaces& named, std::string_view name) {
  // Device names are tried first, so a named space cannot take their place.
  if (auto device = device_family_of_name(name)) return device;
  if (auto found = named.find(std::string(name)); found != named.end()) return found->second;
  return std::nullopt;
}

std::expected<InlineImage, ConvertError> ScopeMapper::convert_inline_image(const InlineImage& image) {
  const ColorSpaceResolver resolve = [this](std::string_view name) { return lookup_color_space_name(named_, name); };
  auto rebuilt = rebuild_inline_image(image, resolve, inner_, budget_);
  if (!rebuilt) return rebuilt;
  for (const auto& [key, value] : rebuilt->entries) {
    if (key == "ColorSpace" || key == "CS") add_names(value, kept_names_);
  }
  return rebuilt;
}

}  // namespace folv::color
