#include "folv/plan/back_box.hpp"

#include <gtest/gtest.h>

namespace folv::plan {
namespace {

// A cell of index `index` whose page fills `trim`, upright, or turned half a turn.
PlacedCell page_cell(std::uint32_t index, core::Rect trim, bool half_turned = false) {
  PlacedCell c;
  c.cell_index = index;
  c.trim_rect_pt = trim;
  c.cell_rect_pt = trim;
  c.transform = half_turned ? Transform{-1, 0, 0, -1, trim.x + trim.w, trim.y + trim.h} : Transform{1, 0, 0, 1, trim.x, trim.y};
  return c;
}

void expect_same_rect(const core::Rect& got, const core::Rect& want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.w, want.w, 1e-9);
  EXPECT_NEAR(got.h, want.h, 1e-9);
}

// Two cells side by side on a portrait 300 × 400 sheet, a box near the top left of the
// first. Turned on the long edge the sheet turns about its vertical axis: the first cell's
// back is the right-hand one, upright, and the box lies behind its front place. On the
// short edge it turns about its horizontal axis: the backs stand in the same columns
// turned half a turn, and the box, behind its place, reads turned with them.
TEST(BackBox, TheBoxGoesBehindItsPlaceWithItsCell) {
  const core::Size sheet{300, 400};
  const std::vector<PlacedCell> front = {page_cell(0, {20, 100, 120, 200}), page_cell(1, {160, 100, 120, 200})};
  const core::Rect box{30, 260, 60, 20};
  const struct {
    core::Duplex edge;
    bool half_turned;
    std::uint32_t turns;
  } cases[] = {{core::Duplex::LongEdge, false, 0}, {core::Duplex::ShortEdge, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.edge));
    const bool tumbled = c.edge == core::Duplex::ShortEdge;
    std::vector<PlacedCell> back;
    for (const PlacedCell& f : front) back.push_back(page_cell(f.cell_index, back_rect(f.trim_rect_pt, sheet, tumbled), c.half_turned));
    const BackBox placed = back_box(box, front, back[0], sheet, c.edge);
    expect_same_rect(placed.rect, back_rect(box, sheet, tumbled));
    EXPECT_EQ(placed.quarter_turns, c.turns);
    // A box over no cell, and a back cell no front cell has the index of, keep their place.
    const core::Rect gutter{145, 150, 10, 10};
    expect_same_rect(back_box(gutter, front, back[0], sheet, c.edge).rect, gutter);
    expect_same_rect(back_box(box, front, page_cell(7, back[0].trim_rect_pt), sheet, c.edge).rect, box);
  }
}

}  // namespace
}  // namespace folv::plan
