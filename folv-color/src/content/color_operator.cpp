#include "content/color_operator.hpp"

#include "folv/core/text.hpp"

namespace folv::color {
namespace {

std::string component_text(float component) {
  std::string text = core::text::fixed(static_cast<double>(component), 5);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

}  // namespace

std::string format_color_operator(std::span<const float> components, std::optional<std::string_view> pattern_name,
                                  std::string_view op) {
  std::string out;
  for (float component : components) {
    out += component_text(component);
    out += ' ';
  }
  if (pattern_name) {
    out += *pattern_name;
    out += ' ';
  }
  out += op;
  return out;
}

}  // namespace folv::color
