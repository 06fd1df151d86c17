#include "folv/plan/plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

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

// What the reply tells of the placed pages of every sheet: how many, from how many
// source pages, and the range of their scales.
struct PlacedSummary {
  std::uint64_t placed = 0;
  std::uint64_t sources = 0;
  double min_scale = std::numeric_limits<double>::infinity();
  double max_scale = -std::numeric_limits<double>::infinity();

  void add(const plan::PlacedCell& cell) {
    if (!cell.source) return;
    ++placed;
    // One bit per page of each input: distinct pages are counted without a set of
    // millions of entries.
    std::vector<bool>& pages = seen[cell.source->input];
    if (pages.size() <= cell.source->page) pages.resize(std::max<std::size_t>(cell.source->page + 1, pages.size() * 2));
    if (!pages[cell.source->page]) {
      pages[cell.source->page] = true;
      ++sources;
    }
    const double scale = std::hypot(cell.transform.a, cell.transform.b);
    min_scale = std::min(min_scale, scale);
    max_scale = std::max(max_scale, scale);
  }

  std::map<core::InputId, std::vector<bool>> seen;
};

// The runs of consecutive sheets, by position from 1, whose back holds cells, as
// [[first,last],…].
void write_two_sided_runs(std::string& out, const std::vector<plan::PlannedSheet>& sheets) {
  out += '[';
  bool first_run = true;
  for (std::size_t i = 0; i < sheets.size();) {
    if (sheets[i].back.empty()) {
      ++i;
      continue;
    }
    std::size_t last = i;
    while (last + 1 < sheets.size() && !sheets[last + 1].back.empty()) ++last;
    if (!first_run) out += ',';
    first_run = false;
    out += '[';
    write_text(out, static_cast<std::uint64_t>(i + 1));
    out += ',';
    write_text(out, static_cast<std::uint64_t>(last + 1));
    out += ']';
    i = last + 1;
  }
  out += ']';
}

}  // namespace

void Codec<plan::Plan>::write(std::string& out, const plan::Plan& plan) {
  PlacedSummary placed;
  for (const plan::PlannedSheet& sheet : plan.sheets) {
    for (const plan::PlacedCell& cell : sheet.front) placed.add(cell);
    for (const plan::PlacedCell& cell : sheet.back) placed.add(cell);
  }
  out += '{';
  append_json_string(out, "sheet_count");
  out += ':';
  write_text(out, static_cast<std::uint64_t>(plan.sheets.size()));
  out += ',';
  append_json_string(out, "two_sided_sheets");
  out += ':';
  write_two_sided_runs(out, plan.sheets);
  out += ',';
  append_json_string(out, "first_sheet");
  out += ':';
  if (plan.sheets.empty()) out += "null";
  else write_text(out, plan.sheets.front());
  member(out, "placed_pages", placed.placed);
  member(out, "source_pages", placed.sources);
  out += ',';
  append_json_string(out, "scale");
  out += ':';
  if (placed.placed == 0) {
    out += "null";
  } else {
    out += "{\"min\":";
    text::append_json_float(out, placed.min_scale);
    out += ",\"max\":";
    text::append_json_float(out, placed.max_scale);
    out += '}';
  }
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
