#include "folv/plan/plan.hpp"

#include <charconv>
#include <cmath>

#include "folv/core/json.hpp"
#include "folv/core/text.hpp"

namespace folv::plan {

core::Rect back_rect(const core::Rect& front, core::Size sheet, bool tumbled) {
  core::Rect back = front;
  if ((sheet.w <= sheet.h) != tumbled) back.x = sheet.w - front.x - front.w;
  else back.y = sheet.h - front.y - front.h;
  return back;
}

std::string debug_input_id(const core::InputId& id) { return "InputId(" + id.to_string() + ")"; }

}  // namespace folv::plan

namespace folv::core {

namespace {

// The JSON layout of a 32-bit float: its own shortest digits, widened, then laid out as
// every other float is; a non-finite value is null.
void write_f32(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::string digits = text::display(value);
  double widened = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), widened);
  text::append_json_float(out, widened);
}

template <class T>
void member(std::string& out, std::string_view key, const T& value, bool first = false) {
  if (!first) out += ',';
  append_json_string(out, key);
  out += ':';
  write_text(out, value);
}

}  // namespace

void Codec<plan::Plan>::write(std::string& out, const plan::Plan& plan) {
  out += '{';
  append_json_string(out, "sheets");
  out += ":[";
  for (std::size_t i = 0; i < plan.sheets.size(); ++i) {
    if (i) out += ',';
    const std::size_t before = out.size();
    write_text(out, plan.sheets[i]);
    // Room for the other sheets as long as the first, and a quarter more: a text of
    // gigabytes then grows in place instead of being copied at each doubling. Pages
    // reserved and never written take no memory.
    if (i == 0) out.reserve(out.size() + (out.size() - before + 1) * (plan.sheets.size() - 1) * 5 / 4 + 4096);
  }
  out += ']';
  member(out, "total_pages_used", plan.total_pages_used);
  member(out, "padded_pages", plan.padded_pages);
  out += ',';
  append_json_string(out, "spiral_punch_margin_mm");
  out += ':';
  if (plan.spiral_punch_margin_mm) write_f32(out, *plan.spiral_punch_margin_mm);
  else out += "null";
  member(out, "spiral_binding_edge", plan.spiral_binding_edge);
  member(out, "sheet_size_pt", plan.sheet_size_pt);
  member(out, "warnings", plan.warnings);
  member(out, "cover", plan.cover);
  member(out, "block", plan.block);
  out += '}';
}

}  // namespace folv::core
