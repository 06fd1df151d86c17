/*
 * Carries a box laid out against the front cells over to one back cell, keeping its place relative
 * to the page. Its offset from the front trim's centre is mirrored along the axis that the sheet's
 * turn exchanges, then added to the back trim's centre.
 */
#include "folv/plan/back_box.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "back_turn.hpp"

namespace folv::plan {

namespace {

// The quarter turns, counter-clockwise, from the page placed by `from` to the page placed
// by `to`, read off where each sends its page's up.
std::uint32_t quarter_turns_between(const Transform& from, const Transform& to) {
  const double turn = std::atan2(to.d, to.c) - std::atan2(from.d, from.c);
  const long quarters = std::lround(turn / (std::numbers::pi / 2));
  // The added 4 brings a negative count into 0 to 3: -1 quarter becomes 3.
  return static_cast<std::uint32_t>(((quarters % 4) + 4) % 4);
}

bool overlaps(const core::Rect& a, const core::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

BackBox back_box(const core::Rect& box, std::span<const PlacedCell> front, const PlacedCell& back, core::Size sheet,
                 core::Duplex edge) {
  const auto own = std::ranges::find(front, back.cell_index, &PlacedCell::cell_index);
  const bool over_a_cell =
      std::ranges::any_of(front, [&](const PlacedCell& cell) { return overlaps(box, cell.trim_rect_pt); });
  // A box that overlaps no front trim, or a back without a front cell of its index, is left as
  // given.
  if (own == front.end() || !over_a_cell) return BackBox{.rect = box, .quarter_turns = 0};
  const core::Rect& f = own->trim_rect_pt;
  const core::Rect& b = back.trim_rect_pt;
  double dx = box.x + box.w / 2 - (f.x + f.w / 2);
  double dy = box.y + box.h / 2 - (f.y + f.h / 2);
  (turns_about_vertical(sheet, edge) ? dx : dy) *= -1;
  const std::uint32_t turns = quarter_turns_between(own->transform, back.transform);
  // An odd number of quarter turns exchanges the box's width and height about the same centre.
  const bool across = turns % 2 == 1;
  const double w = across ? box.h : box.w, h = across ? box.w : box.h;
  const double cx = b.x + b.w / 2 + dx, cy = b.y + b.h / 2 + dy;
  return BackBox{.rect = {cx - w / 2, cy - h / 2, w, h}, .quarter_turns = turns};
}

}  // namespace folv::plan
