/*
 * Condenses a plan into header fields, running totals and short lists of sheet runs, then writes
 * them as one JSON object. Sheets go in one at a time through add_sheet, which hands their cells
 * to add_placed, while warnings are filed by kind into WarningSheets. The order of calls matters,
 * because a run grows by comparing a sheet with the one added before it. The codec at the end
 * reads the collected state.
 */
#include "folv/plan/plan_summary.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "folv/core/json.hpp"
#include "folv/core/text.hpp"

namespace folv::plan {

namespace {

template <class Kind>
constexpr std::size_t kind_of = PlanWarning(Kind{}).index();

std::uint32_t warned_sheet(const PlanWarning& warning) {
  return std::visit([](const auto& kind) { return kind.sheet; }, warning);
}

}  // namespace

// Expects sheets in ascending order, as a repeat is recognised only right after itself. Sheets 3,
// 3, 4, 7 give a count of 3 and the runs [3,4] and [7,7].
void WarningSheets::add(std::uint32_t sheet) {
  if (last_ == sheet) return;
  ++count_;
  // Once kRuns runs are stored, later ones are left out while the count goes on. Comparing the
  // stored end with last_ keeps a sheet that follows a left-out one from being joined to an older
  // run.
  if (last_ && *last_ + 1 == sheet && !runs_.empty() && runs_.back()[1] == *last_) runs_.back()[1] = sheet;
  else if (runs_.size() < kRuns) runs_.push_back({sheet, sheet});
  last_ = sheet;
}

// Sheets and warnings are not taken from the header and have to be added afterwards. Notices are
// copied here, so they must be complete by now.
PlanSummary::PlanSummary(const Plan& header) {
  header_.total_pages_used = header.total_pages_used;
  header_.padded_pages = header.padded_pages;
  header_.spiral_punch_margin_mm = header.spiral_punch_margin_mm;
  header_.spiral_binding_edge = header.spiral_binding_edge;
  header_.sheet_size_pt = header.sheet_size_pt;
  header_.cover = header.cover;
  header_.block = header.block;
  header_.notices = header.notices;
}

PlanSummary PlanSummary::of(const Plan& plan) {
  PlanSummary summary(plan);
  for (const PlannedSheet& sheet : plan.sheets) summary.add_sheet(sheet);
  summary.add_warnings(plan.warnings);
  return summary;
}

void PlanSummary::add_sheet(const PlannedSheet& sheet) {
  // Runs use the position in order of adding, from 1, not the sheet's own index. Backs on the
  // first, second and fourth sheet give [1,2] and [4,4].
  const std::uint64_t position = ++sheets_;
  if (!first_) first_ = sheet;
  if (!sheet.back.empty()) {
    if (!two_sided_.empty() && two_sided_.back()[1] + 1 == position) two_sided_.back()[1] = position;
    else two_sided_.push_back({position, position});
  }
  for (const PlacedCell& cell : sheet.front) add_placed(cell);
  for (const PlacedCell& cell : sheet.back) add_placed(cell);
}

void PlanSummary::add_placed(const PlacedCell& cell) {
  // A data merge hides the cells its last sheet has no record for; they keep their page.
  if (!cell.source || cell.hidden) return;
  ++placed_;
  std::vector<bool>& pages = seen_[cell.source->input];
  // The page number is the index, so the size must exceed it. At least doubling spares a resize
  // for each new page: with 8 entries, page 8 makes 16.
  if (pages.size() <= cell.source->page) pages.resize(std::max<std::size_t>(cell.source->page + 1, pages.size() * 2));
  if (!pages[cell.source->page]) {
    pages[cell.source->page] = true;
    ++sources_;
  }
  // The length of the transformed x unit vector, which a rotation leaves alone: a quarter turn at
  // half size has a = 0 and b = ±0.5, giving 0.5.
  const double scale = std::hypot(cell.transform.a, cell.transform.b);
  min_scale_ = std::min(min_scale_, scale);
  max_scale_ = std::max(max_scale_, scale);
}

void PlanSummary::add_warning(const PlanWarning& warning) {
  warnings_[warning.index()].add(warned_sheet(warning));
}

void PlanSummary::add_warnings(std::span<const PlanWarning> warnings) {
  std::vector<std::pair<std::size_t, std::uint32_t>> sorted;
  sorted.reserve(warnings.size());
  for (const PlanWarning& warning : warnings) sorted.emplace_back(warning.index(), warned_sheet(warning));
  // Orders by kind, then sheet, so that the sheets of a kind ascend and repeats are adjacent, as
  // WarningSheets::add needs. This holds within one call, not across several.
  std::ranges::sort(sorted);
  for (const auto& [kind, sheet] : sorted) warnings_[kind].add(sheet);
}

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
  // Widening 0.1f directly would give 0.10000000149011612; reading its short digits back as a
  // double gives 0.1.
  std::string digits = text::display(value);
  double widened = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), widened);
  text::append_json_float(out, widened);
}

// Puts the comma first, so an object's first member has to be written without this helper.
void key(std::string& out, std::string_view name) {
  out += ',';
  append_json_string(out, name);
  out += ':';
}

template <class T>
void member(std::string& out, std::string_view name, const T& value) {
  key(out, name);
  write_text(out, value);
}

template <class Pairs>
void write_runs(std::string& out, const Pairs& runs) {
  out += '[';
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    write_text(out, static_cast<std::uint64_t>(runs[i][0]));
    out += ',';
    write_text(out, static_cast<std::uint64_t>(runs[i][1]));
    out += ']';
  }
  out += ']';
}

// The kinds of warning in the order the reply lists them: the planner's, then the marks'.
struct WarningKind {
  std::size_t index;
  std::string_view name;
};
constexpr std::array<WarningKind, 5> kWarningKinds = {
    WarningKind{plan::kind_of<plan::plan_warning::EmptyBackSide>, "EmptyBackSide"},
    WarningKind{plan::kind_of<plan::plan_warning::BlockDoesNotFit>, "BlockDoesNotFit"},
    WarningKind{plan::kind_of<plan::plan_warning::BacksUpsideDown>, "BacksUpsideDown"},
    WarningKind{plan::kind_of<plan::plan_warning::MarksDoNotFit>, "MarksDoNotFit"},
    WarningKind{plan::kind_of<plan::plan_warning::InkInPrintableMargin>, "InkInPrintableMargin"}};
// A kind added to the variant stops the build here until it is listed; the sizes are compared, not
// the entries.
static_assert(kWarningKinds.size() == std::variant_size_v<plan::PlanWarning>);

}  // namespace

void Codec<plan::PlanSummary>::write(std::string& out, const plan::PlanSummary& summary) {
  const plan::Plan& header = summary.header_;
  out += '{';
  append_json_string(out, "sheet_count");
  out += ':';
  write_text(out, summary.sheets_);
  key(out, "two_sided_sheets");
  write_runs(out, summary.two_sided_);
  member(out, "first_sheet", summary.first_);
  member(out, "placed_pages", summary.placed_);
  member(out, "source_pages", summary.sources_);
  key(out, "scale");
  // With nothing placed, min and max still hold their starting values, which describe no page.
  if (summary.placed_ == 0) {
    out += "null";
  } else {
    out += "{\"min\":";
    text::append_json_float(out, summary.min_scale_);
    out += ",\"max\":";
    text::append_json_float(out, summary.max_scale_);
    out += '}';
  }
  member(out, "total_pages_used", header.total_pages_used);
  member(out, "padded_pages", header.padded_pages);
  key(out, "spiral_punch_margin_mm");
  if (header.spiral_punch_margin_mm) write_f32(out, *header.spiral_punch_margin_mm);
  else out += "null";
  member(out, "spiral_binding_edge", header.spiral_binding_edge);
  member(out, "sheet_size_pt", header.sheet_size_pt);
  key(out, "warnings");
  out += '[';
  bool first = true;
  for (const auto& [index, name] : kWarningKinds) {
    const plan::WarningSheets& sheets = summary.warnings_[index];
    // Kinds without sheets are skipped, so `first` decides the comma, not the place in the list.
    if (sheets.count() == 0) continue;
    if (!first) out += ',';
    first = false;
    out += '{';
    append_json_string(out, name);
    out += ":{\"sheet_count\":";
    write_text(out, sheets.count());
    out += ",\"runs\":";
    write_runs(out, sheets.runs());
    out += "}}";
  }
  out += ']';
  member(out, "notices", header.notices);
  member(out, "cover", header.cover);
  member(out, "block", header.block);
  out += '}';
}

}  // namespace folv::core
