#include "svg/svg_transform.hpp"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace folv::sheet {
namespace {

bool separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }

// The numbers inside the parentheses that start `text`, and the text after them.
std::vector<double> arguments(std::string_view& text) {
  std::vector<double> out;
  if (text.empty() || text.front() != '(') return out;
  text.remove_prefix(1);
  while (!text.empty() && text.front() != ')') {
    if (separator(text.front())) {
      text.remove_prefix(1);
      continue;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return {};
    out.push_back(value);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  if (!text.empty()) text.remove_prefix(1);
  return out;
}

LinearPart of_operation(std::string_view name, const std::vector<double>& v) {
  constexpr LinearPart kIdentity{1, 0, 0, 1};
  const double to_radians = std::numbers::pi / 180;
  if (name == "matrix" && v.size() == 6) return {v[0], v[1], v[2], v[3]};
  if (name == "scale" && (v.size() == 1 || v.size() == 2)) return {v[0], 0, 0, v.size() == 2 ? v[1] : v[0]};
  if (name == "rotate" && !v.empty()) {
    const double a = v[0] * to_radians;
    return {std::cos(a), std::sin(a), -std::sin(a), std::cos(a)};
  }
  if (name == "skewX" && v.size() == 1) return {1, 0, std::tan(v[0] * to_radians), 1};
  if (name == "skewY" && v.size() == 1) return {1, std::tan(v[0] * to_radians), 0, 1};
  return kIdentity;  // translate, and what is not read
}

}  // namespace

LinearPart multiply(const LinearPart& m, const LinearPart& n) {
  // [a b c d] maps (x, y) to (a x + c y, b x + d y); m after n.
  return {m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3],
          m[1] * n[2] + m[3] * n[3]};
}

LinearPart transform_list_linear(std::string_view list) {
  LinearPart out{1, 0, 0, 1};
  while (!list.empty()) {
    if (separator(list.front())) {
      list.remove_prefix(1);
      continue;
    }
    std::size_t name_end = 0;
    while (name_end < list.size() && std::isalpha(static_cast<unsigned char>(list[name_end]))) ++name_end;
    if (name_end == 0) return {1, 0, 0, 1};
    const std::string_view name = list.substr(0, name_end);
    list.remove_prefix(name_end);
    while (!list.empty() && separator(list.front())) list.remove_prefix(1);
    const std::vector<double> values = arguments(list);
    out = multiply(out, of_operation(name, values));
  }
  return out;
}

bool stretches(const LinearPart& p) {
  // The images of the unit axes: of equal length and at right angles for a similarity.
  const double x = p[0] * p[0] + p[1] * p[1];
  const double y = p[2] * p[2] + p[3] * p[3];
  const double dot = p[0] * p[2] + p[1] * p[3];
  const double scale = std::max(x, y);
  if (scale == 0) return false;
  return std::abs(x - y) > 1e-3 * scale || std::abs(dot) > 1e-3 * scale;
}

}  // namespace folv::sheet
