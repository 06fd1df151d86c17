// Folds the sheets of booklet and signature plans back into books and reads them: the
// pages must come out in order. The reading follows the paper, not the planner: which
// cell lies behind which is found by turning the sheet over, and the leaves of a section
// are read as nested folded sheets are.
#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <optional>

#include <gtest/gtest.h>

#include "folv/core/record.hpp"
#include "plan_fixtures.hpp"
#include "planner_booklet.hpp"

namespace folv::plan {
namespace {

using testing::input;

// A page number, 0 for a blank.
std::uint32_t page_of(const PlacedCell& cell) { return cell.source ? cell.source->page : 0; }

// The cell on the back that lies behind `front` once the sheet is turned over about its
// long edge (long-edge duplex, work-and-turn) or its short edge.
const PlacedCell& behind(const PlannedSheet& sheet, const PlacedCell& front, core::Size size, bool about_long_edge) {
  const bool portrait = size.w <= size.h;
  // Turning about a vertical edge exchanges left and right; about a horizontal one, top and bottom.
  const bool about_vertical = portrait == about_long_edge;
  const double cx = front.cell_rect_pt.x + front.cell_rect_pt.w / 2;
  const double cy = front.cell_rect_pt.y + front.cell_rect_pt.h / 2;
  const double bx = about_vertical ? size.w - cx : cx;
  const double by = about_vertical ? cy : size.h - cy;
  for (const auto& cell : sheet.back) {
    const core::Rect& r = cell.cell_rect_pt;
    if (std::abs(r.x + r.w / 2 - bx) < 1e-6 && std::abs(r.y + r.h / 2 - by) < 1e-6) return cell;
  }
  ADD_FAILURE() << "no back cell behind the front cell of sheet " << sheet.index;
  return front;
}

struct Leaf {
  std::uint32_t recto = 0;
  std::uint32_t verso = 0;
};

struct Fold {
  bool stacked = false;
  bool rtl = false;
  core::Size sheet;
  bool about_long_edge = true;
};

// The two leaves a folded sheet gives: the one on the front cover's side of the spine
// first. A left-to-right book opens to the right, so its cover is the right half (the
// lower one when the spine runs across the top); right to left, the other half.
std::pair<Leaf, Leaf> fold(const PlannedSheet& sheet, const Fold& f) {
  EXPECT_EQ(sheet.front.size(), 2u);
  const auto& a = sheet.front[0].cell_rect_pt;
  const auto& b = sheet.front[1].cell_rect_pt;
  const bool first_is_further = f.stacked ? a.y < b.y : a.x > b.x;  // right, or lower
  const bool cover_first = first_is_further != f.rtl;
  const PlacedCell& cover = sheet.front[cover_first ? 0 : 1];
  const PlacedCell& other = sheet.front[cover_first ? 1 : 0];
  // The cover-side leaf shows its front first; the other leaf its back.
  return {Leaf{page_of(cover), page_of(behind(sheet, cover, f.sheet, f.about_long_edge))},
          Leaf{page_of(behind(sheet, other, f.sheet, f.about_long_edge)), page_of(other)}};
}

// Reads nested sections of `sheets_per_section` sheets (the last may have fewer), outer
// sheet first: the cover-side leaves from the outside in, then the others from the inside out.
std::vector<std::uint32_t> read_sections(std::span<const PlannedSheet> sheets, std::size_t sheets_per_section,
                                         const Fold& f) {
  std::vector<std::uint32_t> pages;
  for (std::size_t start = 0; start < sheets.size(); start += sheets_per_section) {
    const auto section = sheets.subspan(start, std::min(sheets_per_section, sheets.size() - start));
    std::vector<Leaf> others;
    for (const auto& sheet : section) {
      const auto [cover, other] = fold(sheet, f);
      pages.insert(pages.end(), {cover.recto, cover.verso});
      others.push_back(other);
    }
    for (auto it = others.rbegin(); it != others.rend(); ++it) pages.insert(pages.end(), {it->recto, it->verso});
  }
  return pages;
}

// 1 … pages, then blanks up to `length`.
std::vector<std::uint32_t> in_order(std::uint32_t pages, std::size_t length) {
  std::vector<std::uint32_t> out(length, 0);
  for (std::uint32_t k = 0; k < pages && k < length; ++k) out[k] = k + 1;
  return out;
}

struct Press {
  core::Size sheet;
  core::Duplex duplex;
  core::BindingAxis axis;
  core::ReadingDirection direction;
};

std::vector<Press> presses() {
  std::vector<Press> out;
  for (core::Size sheet : {core::Size{400, 600}, core::Size{600, 400}, core::Size{500, 500}})
    for (auto duplex : {core::Duplex::LongEdge, core::Duplex::ShortEdge})
      for (auto axis : {core::BindingAxis::Vertical, core::BindingAxis::Horizontal})
        for (auto direction : {core::ReadingDirection::Ltr, core::ReadingDirection::Rtl})
          out.push_back({sheet, duplex, axis, direction});
  return out;
}

core::Job folded_job(const Press& s, std::uint32_t pages) {
  core::Job job;
  job.sheet.width_pt = s.sheet.w;
  job.sheet.height_pt = s.sheet.h;
  job.margins = {7, 11, 13, 5};
  job.gutter = {6, 4};
  job.duplex = s.duplex;
  job.binding_axis = s.axis;
  job.reading_direction = s.direction;
  job.imposition.kind = core::imposition::Booklet{};
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.inputs = {input(1, pages, 100, 140)};
  return job;
}

Fold fold_of(const Press& s) {
  return {s.axis == core::BindingAxis::Horizontal, s.direction == core::ReadingDirection::Rtl, s.sheet,
          s.duplex == core::Duplex::LongEdge};
}

std::string describe(const Press& s, std::uint32_t pages) {
  return fmt::format("{} pages, sheet {}x{}, {}, {}, {}", pages, s.sheet.w, s.sheet.h, core::debug_text(s.duplex),
                     core::debug_text(s.axis), core::debug_text(s.direction));
}

TEST(FoldBack, BookletsReadInOrder) {
  for (const Press& s : presses()) {
    for (std::uint32_t pages : {4u, 5u, 8u, 16u, 22u}) {
      auto p = BookletPlanner().plan(folded_job(s, pages));
      ASSERT_TRUE(p) << p.error().message();
      const std::size_t positions = 4 * p->sheets.size();
      EXPECT_EQ(read_sections(p->sheets, p->sheets.size(), fold_of(s)), in_order(pages, positions))
          << describe(s, pages);
    }
  }
}

TEST(FoldBack, SignaturesReadInOrder) {
  struct Case {
    std::uint32_t pages, signature_pages;
    core::HalfForm half_form;
  };
  using H = core::HalfForm;
  for (const Press& s : presses()) {
    for (const Case& c : {Case{40, 16, H::None}, Case{32, 32, H::None}, Case{13, 4, H::None}, Case{50, 12, H::None},
                          Case{37, 16, H::WorkTumble}, Case{36, 16, H::WorkTurn}, Case{24, 8, H::None}}) {
      auto job = folded_job(s, c.pages);
      job.binding = core::binding::SectionSewing{c.signature_pages};
      job.half_form = c.half_form;
      auto p = SectionSewingPlanner().plan(job);
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ(read_sections(p->sheets, c.signature_pages / 4, fold_of(s)), in_order(c.pages, 4 * p->sheets.size()))
          << describe(s, c.pages) << " in " << c.signature_pages;
    }
  }
}

// A half-form sheet printed with one plate and cut in two gives two copies of the leaf
// of the last two pages (one page and a blank when only one is left over).
TEST(FoldBack, HalfFormSheetsGiveTwoCopiesOfTheLastLeaf) {
  struct Case {
    std::uint32_t pages;
    core::HalfForm mode;
  };
  using H = core::HalfForm;
  using Pair = std::pair<std::uint32_t, std::uint32_t>;
  for (const Press& s : presses()) {
    for (const Case& c : {Case{6, H::WorkTurn}, Case{6, H::WorkTumble}, Case{1, H::WorkTurn}, Case{9, H::WorkTumble}}) {
      auto job = folded_job(s, c.pages);
      job.half_form = c.mode;
      auto p = BookletPlanner().plan(job);
      ASSERT_TRUE(p) << p.error().message();
      const PlannedSheet& last = p->sheets.back();
      ASSERT_EQ(last.half_form, c.mode);
      const std::uint32_t kept = c.pages - c.pages % 4;
      const auto folded = std::span(p->sheets).first(p->sheets.size() - 1);
      EXPECT_EQ(read_sections(folded, folded.size(), fold_of(s)), in_order(kept, kept)) << describe(s, c.pages);

      std::vector<Pair> leaves;
      for (const auto& front : last.front) {
        const std::uint32_t back = page_of(behind(last, front, s.sheet, c.mode == H::WorkTurn));
        leaves.push_back(std::minmax(page_of(front), back));
      }
      std::sort(leaves.begin(), leaves.end());
      const std::vector<Pair> expected = c.pages % 4 == 2
                                             ? std::vector<Pair>{{kept + 1, kept + 2}, {kept + 1, kept + 2}}
                                             : std::vector<Pair>{{0, 0}, {0, kept + 1}};
      EXPECT_EQ(leaves, expected) << describe(s, c.pages);
    }
  }
}

}  // namespace
}  // namespace folv::plan
