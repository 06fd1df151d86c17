#include "back_turn.hpp"

#include <cmath>
#include <utility>

namespace folv::plan {

bool turns_about_vertical(core::Size sheet, core::Duplex edge) {
  return (sheet.w <= sheet.h) != (edge == core::Duplex::ShortEdge);
}

bool turned_head_to_foot(const Transform& t, core::Size sheet, core::Duplex edge) {
  // Turned about its vertical axis the sheet keeps its up and down; about its horizontal
  // one it keeps its left and right.
  const bool about_vertical = turns_about_vertical(sheet, edge);
  // The page's up runs along the sheet's height unless the page was placed a quarter turn round.
  const bool page_upright_on_sheet = std::abs(t.d) >= std::abs(t.c);
  return about_vertical != page_upright_on_sheet;
}

void turn_half(PlacedCell& cell) {
  const core::Rect& trim = cell.trim_rect_pt;
  const double cx2 = 2 * trim.x + trim.w, cy2 = 2 * trim.y + trim.h;
  Transform& t = cell.transform;
  t = {-t.a, -t.b, -t.c, -t.d, cx2 - t.e, cy2 - t.f};
  core::Rect& r = cell.cell_rect_pt;
  r = {cx2 - r.x - r.w, cy2 - r.y - r.h, r.w, r.h};
  for (core::Bleed* b : {&cell.bleed, &cell.effective_bleed}) {
    std::swap(b->top, b->bottom);
    std::swap(b->left, b->right);
  }
}

void turn_backs_upright(std::vector<PlacedCell>& back, core::Size sheet, std::optional<core::Duplex> edge) {
  if (!edge) return;
  for (PlacedCell& cell : back)
    if (turned_head_to_foot(cell.transform, sheet, *edge)) turn_half(cell);
}

void turn_leaf_backs_upright(std::vector<PlacedCell>& back, core::Size sheet, core::Duplex edge,
                             bool leaf_turns_about_vertical) {
  if (turns_about_vertical(sheet, edge) == leaf_turns_about_vertical) return;
  for (PlacedCell& cell : back) turn_half(cell);
}

}  // namespace folv::plan
