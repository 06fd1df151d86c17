/*
 * Runs the mark layout on small hand-made sheets and compares the lines, patches, circles and
 * texts it returns with coordinates worked out by hand. A test fills a SideCase, whose fields hold
 * everything the layout input needs, changes the settings it is about and calls run(), often
 * several times on the same case. The result is either a refusal with a message or a layout: mark
 * layers, fit issues and a flag for ink in the printable margin. Small matchers compare single
 * marks, and expect_outside_bleed checks a whole layer of lines against the cells. Trim-edge
 * finding and clustering are also called directly. The expected numbers rest on the defaults here,
 * above all the 400 by 600 sheet and the lengths in style(), so changing those shifts many
 * expectations.
 */
#include "folv/plan/mark_layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace folv::plan {
namespace {

// The layout reads the job model's mark settings and writes its mark layers.
using namespace core;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Half an em per byte.
const TextMeasurer kMeasurer = [](std::string_view text, double size) {
  // The width depends only on length and size, so slug boxes can be worked out by hand: "job" at
  // size 6 is 0.5 × 6 × 3 = 9 wide.
  return 0.5 * size * static_cast<double>(text.size());
};

// A stroke in this style starts 3 beyond the bleed and is 10 long, so with a bleed of 3 it ends 16
// from the trim. The printable margin cases count on that reach.
MarkStyle style(MarkLineStyle line_style = MarkLineStyle::LCorner) {
  return {.length_pt = 10, .weight_pt = 0.25, .offset_pt = 3, .color = mark_color::CmykBlack{}, .style = line_style};
}

// The input of a test: owns what MarkLayoutInput borrows.
struct SideCase {
  MarkConfig marks;
  std::vector<MarkCell> cells;
  std::vector<FoldLine> folds;
  std::vector<std::string> slug_lines;
  // Held per case so that a test can swap in a measurer that returns NaN without touching the
  // shared one.
  TextMeasurer measurer = kMeasurer;
  double w = 400;
  double h = 600;
  MasterRole role = MasterRole::Front;
  SheetMargins printable{};

  // Builds the input afresh from the fields on each call, so a test may change a setting and run
  // again. The initialiser is positional: w and h are both doubles, and swapping them would still
  // compile.
  std::expected<MarkLayout, MarkLayoutError> run() const {
    return layout_marks({marks, cells, folds, slug_lines, measurer, w, h, role, printable});
  }
};

// Gives the four sides the same bleed. A cell whose bleed stops at a fold is written out in full
// or has one side set to 0 afterwards.
MarkCell cell(double x, double y, double w, double h, double bleed = 0) {
  return {{x, y, w, h}, bleed, bleed, bleed, bleed};
}

// Keeps the order of the layers, so comparing with ElementsAre checks their sequence as well as
// their presence.
std::vector<MarkLayerKind> kinds(const SheetMarks& marks) {
  std::vector<MarkLayerKind> out;
  for (const MarkLayer& layer : marks.layers) out.push_back(layer.kind);
  return out;
}

// The weight of 0.25 repeats the one in style(), because SameLine compares weights too.
mark_item::Line L(double x0, double y0, double x1, double y1, std::optional<std::array<double, 2>> dash = {}) {
  return {x0, y0, x1, y1, 0.25, mark_color::CmykBlack{}, dash};
}

// Lines compared by geometry and dash; colours by alternative.
MATCHER_P(SameLine, expected, "") {
  // Using get_if makes an item of another kind a plain mismatch instead of an exception. The
  // coordinates are compared exactly, so an expected value must come out as the same double the
  // layout computes.
  const auto* l = std::get_if<mark_item::Line>(&arg);
  return l != nullptr && l->x0 == expected.x0 && l->y0 == expected.y0 && l->x1 == expected.x1 && l->y1 == expected.y1 &&
         l->weight_pt == expected.weight_pt && l->dash == expected.dash;
}

MATCHER_P(PatchAt, rect, "") {
  // Patch positions are sums of steps such as 28.35 + 3 × 14.17, so they are compared within 1e-9
  // rather than exactly.
  const auto* p = std::get_if<mark_item::Patch>(&arg);
  return p != nullptr && std::abs(p->rect.x - rect.x) < 1e-9 && std::abs(p->rect.y - rect.y) < 1e-9 &&
         std::abs(p->rect.w - rect.w) < 1e-9 && std::abs(p->rect.h - rect.h) < 1e-9;
}

// Turns on each kind of mark that the refusal cases spoil, with values the layout accepts. The
// cells stay empty: tests that need them add their own.
SideCase every_setting() {
  SideCase s;
  s.marks.cut.corner_marks = style();
  s.marks.cut.full_sheet_lines = style();
  s.marks.fold = FoldMarkConfig{style(), {}};
  s.marks.registration = RegistrationConfig{10, 4, mark_color::Registration{}};
  s.marks.color_bars = {{ColorBarPreset::SolidSwatches, SheetEdge::Bottom, 5, false}};
  s.marks.slug = SlugConfig{{slug_field::JobName{}}, SheetEdge::Top, 5, 6, mark_color::CmykBlack{}, false};
  s.slug_lines = {"job"};
  s.folds = {{FoldAxis::Vertical, 200}};
  return s;
}

// Each case spoils an otherwise valid input. Where a case spoils two things, the expected message
// shows which check comes first: non-finite numbers before the sheet size, bleeds before spot
// colours, corner marks before the slug, and font size before the registration count.
TEST(MarkLayout, RefusalsInCheckingOrder) {
  struct Case {
    const char* name;
    void (*change)(SideCase&);
    const char* message;
  };
  const Case cases[] = {
      {"nan cell", [](SideCase& s) { s.cells[0].trim.w = kNaN; }, "mark layout input contains a non-finite number"},
      {"inf fold style length, before a bad sheet",
       [](SideCase& s) {
         // The sheet width of 0 is a second error that must stay hidden, since the search for
         // non-finite numbers comes before the size check.
         s.marks.fold->style.length_pt = INFINITY;
         s.w = 0;
       },
       "mark layout input contains a non-finite number"},
      {"nan fold line", [](SideCase& s) { s.folds[0].position_pt = kNaN; },
       "mark layout input contains a non-finite number"},
      {"sheet", [](SideCase& s) { s.h = -1; }, "sheet size must be positive"},
      {"bleed of the third cell",
       [](SideCase& s) {
         // Cells are numbered from 0 in messages, so the third one is reported as cell 2. The spot
         // colour set next must not be reported first.
         s.cells[2].bleed_top = -0.1;
         s.marks.slug->color = mark_color::Spot{};
       },
       "cell 2 has a negative bleed"},
      {"spot corner before slug",
       [](SideCase& s) {
         s.marks.cut.corner_marks->color = mark_color::Spot{};
         s.marks.slug->color = mark_color::Spot{};
       },
       "spot colours are not supported in cut corner marks"},
      {"spot registration", [](SideCase& s) { s.marks.registration->color = mark_color::Spot{}; },
       "spot colours are not supported in registration marks"},
      {"spot slug", [](SideCase& s) { s.marks.slug->color = mark_color::Spot{}; },
       "spot colours are not supported in slug"},
      {"spot manual mark",
       [](SideCase& s) {
         // Two marks, of which only the second has a spot colour, show that the message names the
         // offending mark by its id and not just the setting.
         s.marks.cut.manual_marks = {{.id = "m1"}, {.id = "m2", .color = mark_color::Spot{}}};
       },
       "spot colours are not supported in manual mark m2"},
      {"slug font size 0", [](SideCase& s) { s.marks.slug->font_size_pt = 0; },
       "slug font size must be greater than 0 and at most 10000 pt, got 0"},
      {"negative slug font size", [](SideCase& s) { s.marks.slug->font_size_pt = -5; },
       "slug font size must be greater than 0 and at most 10000 pt, got -5"},
      {"huge slug font size, before the registration count",
       [](SideCase& s) {
         // The expected message also fixes the number format: 1e9 is written out as 1000000000,
         // without an exponent.
         s.marks.slug->font_size_pt = 1e9;
         s.marks.registration->count = 6;
       },
       "slug font size must be greater than 0 and at most 10000 pt, got 1000000000"},
      {"registration count", [](SideCase& s) { s.marks.registration->count = 6; },
       "registration mark count must be 4 or 8, got 6"},
      {"measurer", [](SideCase& s) { s.measurer = [](std::string_view, double) { return kNaN; }; },
       "mark layout input contains a non-finite number"},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case, as the change functions write into it and one case's error would
    // otherwise carry over to the next.
    SideCase s = every_setting();
    // Three cells, because the changes index into cells[0] and cells[2].
    s.cells = {cell(20, 20, 100, 100), cell(150, 20, 100, 100), cell(20, 200, 100, 100)};
    c.change(s);
    auto result = s.run();
    // Must stop the test here: calling error() on a result that holds a layout is undefined.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.message) << c.name;
  }
  // Compares the error as a value, not only by its text. No cells are set here, so the
  // registration count is refused even on an empty sheet.
  SideCase s = every_setting();
  s.marks.registration->count = 6;
  EXPECT_EQ(s.run().error(), MarkLayoutError(MarkLayoutError::RegistrationCount{6}));
  // The bound itself is drawn.
  s = every_setting();
  // The upper limit is inclusive, in line with the "at most" of the message.
  s.marks.slug->font_size_pt = kMaxFontSizePt;
  EXPECT_TRUE(s.run().has_value());
}

// Corner marks and cut lines are switched on but follow the trims of cells, so without cells they
// give no layer at all, not an empty one. The fold at 200 comes from the plan's fold lines and is
// still drawn.
TEST(MarkLayout, NoCellsKeepsSheetMarksOnly) {
  auto layout = every_setting().run();
  ASSERT_TRUE(layout.has_value());
  EXPECT_THAT(kinds(layout->marks), ElementsAre(MarkLayerKind::Fold, MarkLayerKind::Registration,
                                                MarkLayerKind::ColorBars, MarkLayerKind::Slug));
  EXPECT_THAT(layout->fit_issues, IsEmpty());
}

// The intervals are the extents of cells along one axis of a sheet 400 long. Their ends become the
// cut positions: ends closer than 2 to a sheet edge are dropped, and ends almost equal are
// replaced by their mean, so 190 and 190.3 give 190.15.
TEST(MarkLayout, TrimEdgeLines) {
  struct Case {
    const char* name;
    std::vector<Interval> intervals;
    std::vector<double> lines;
  };
  const Case cases[] = {
      {"gutter of 10", {{20, 190}, {200, 380}}, {20, 190, 200, 380}},
      {"abutting cells share their edge", {{20, 200}, {200, 380}}, {20, 200, 380}},
      {"within 2 of the sheet edges", {{1.5, 190}, {200, 398.5}}, {190, 200}},
      {"ends 0.3 apart cluster", {{20, 190}, {20, 190.3}}, {20, 190.15}},
  };
  for (const Case& c : cases) {
    auto lines = trim_edge_lines(c.intervals, 400);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_NEAR(lines[i], c.lines[i], 1e-9) << c.name;
  }
}

// No line of the layer inks any cell's bleed box, the width of the line included (its ends
// are butt caps).
// No line of the layer comes into any bleed box grown by `clearance`.
void expect_outside_bleed(const MarkLayer& layer, const std::vector<MarkCell>& cells, double clearance = 0) {
  for (const MarkItem& item : layer.items) {
    // Throws on anything but a line, so pass only layers made of lines, such as cut corners and
    // cut lines.
    const auto& l = std::get<mark_item::Line>(item);
    // Half the weight widens a line only across its direction. A vertical line at x 20 weighing
    // 0.25 inks x 19.875 to 20.125, but its ends stay where they are.
    const double hx = l.x0 == l.x1 ? l.weight_pt / 2 : 0, hy = l.y0 == l.y1 ? l.weight_pt / 2 : 0;
    for (const MarkCell& c : cells) {
      const double x0 = c.trim.x - c.bleed_left - clearance, x1 = c.trim.x + c.trim.w + c.bleed_right + clearance;
      const double y0 = c.trim.y - c.bleed_bottom - clearance, y1 = c.trim.y + c.trim.h + c.bleed_top + clearance;
      // The slack of 0.01 lets a mark touch the box: a cut line ending at y 20 passes beside a
      // cell that begins at y 20.
      const bool inside = std::min(l.x0, l.x1) - hx < x1 - 0.01 && std::max(l.x0, l.x1) + hx > x0 + 0.01 &&
                          std::min(l.y0, l.y1) - hy < y1 - 0.01 && std::max(l.y0, l.y1) + hy > y0 + 0.01;
      EXPECT_FALSE(inside) << l.x0 << "," << l.y0 << " – " << l.x1 << "," << l.y1;
    }
  }
}

TEST(MarkLayout, ClusterPositionsChainsRuns) {
  // Neighbours 0.5 apart join, and a gap of 1 splits. So 1 and 2 share a cluster through 1.5
  // although they are themselves 1 apart, and give the mean 1.5, while 3 stays alone. The input
  // need not be sorted, and the result is ascending.
  EXPECT_THAT(cluster_positions({3, 1, 1.5, 2, 10}), ElementsAre(1.5, 3, 10));
  EXPECT_THAT(cluster_positions({}), IsEmpty());
}

TEST(MarkLayout, CutLinesRunOnTheTrimEdgesOutsideTheCells) {
  SideCase s;
  s.marks.cut.full_sheet_lines = style();
  s.cells = {cell(20, 20, 170, 280), cell(200, 20, 180, 280), cell(20, 300, 170, 280), cell(200, 300, 180, 280)};
  auto layout = s.run();
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->marks.layers.size(), 1u);
  // The vertical edges lie at x 20, 190, 200 and 380 and the horizontal ones at y 20, 300 and 580,
  // which gives 4 × 2 + 3 × 3 = 17 pieces.
  const auto& items = layout->marks.layers[0].items;
  // Four vertical edges, each below and above the block; three horizontal ones (the rows
  // abut at 300), each left of, between and right of the columns.
  ASSERT_EQ(items.size(), 17u);
  // Vertical pieces come first, so items 0 to 7 are vertical and 8 to 10 lie on y 20. That makes
  // item 11 the first piece on y 300, and item 12 the one in the gutter between x 190 and 200.
  EXPECT_THAT(items[0], SameLine(L(20, 0, 20, 20)));
  EXPECT_THAT(items[1], SameLine(L(20, 580, 20, 600)));
  EXPECT_THAT(items[11], SameLine(L(0, 300, 20, 300)));
  EXPECT_THAT(items[12], SameLine(L(190, 300, 200, 300)));
  expect_outside_bleed(layout->marks.layers[0], s.cells);
}

TEST(MarkLayout, CornerStyles) {
  SideCase s;
  s.cells = {cell(100, 200, 50, 80, 2)};
  // Writes the style into the shared case and leaves everything else as it was, so the results
  // differ by line style alone. The items are returned by value and outlive the layout they came
  // from.
  auto corners = [&](MarkLineStyle line_style) {
    s.marks.cut.corner_marks = style(line_style);
    auto layout = s.run();
    EXPECT_TRUE(layout.has_value());
    return layout->marks.layers.at(0).items;
  };
  // Each stroke in line with a trim edge (x 100 and 150, y 200 and 280), starting beyond the
  // bleed 2 and the offset 3.
  EXPECT_THAT(corners(MarkLineStyle::LCorner),
              ElementsAre(SameLine(L(85, 200, 95, 200)), SameLine(L(100, 185, 100, 195)),
                          SameLine(L(155, 200, 165, 200)), SameLine(L(150, 185, 150, 195)),
                          SameLine(L(155, 280, 165, 280)), SameLine(L(150, 285, 150, 295)),
                          SameLine(L(85, 280, 95, 280)), SameLine(L(100, 285, 100, 295))));
  // Compared as JSON text, which takes in whole items rather than only the fields SameLine looks
  // at.
  EXPECT_EQ(to_json_text(MarkLayer{MarkLayerKind::CutCorners, corners(MarkLineStyle::Solid)}),
            to_json_text(MarkLayer{MarkLayerKind::CutCorners, corners(MarkLineStyle::LCorner)}));
  auto dashed = corners(MarkLineStyle::Dashed);
  auto solid = corners(MarkLineStyle::Solid);
  ASSERT_EQ(dashed.size(), solid.size());
  // A dashed corner mark must be the solid one with a 3, 3 dash added and the geometry unchanged.
  for (std::size_t i = 0; i < solid.size(); ++i) {
    auto line = std::get<mark_item::Line>(solid[i]);
    line.dash = std::array{3.0, 3.0};
    EXPECT_THAT(dashed[i], SameLine(line));
  }
  // A cross on each trim corner, drawn only outside the bleed box (x 98..152, y 198..282).
  auto cross = corners(MarkLineStyle::CrossPlus);
  // An arm reaches 10 to both sides of its corner. At the lower left the horizontal one would span
  // x 90 to 110, and the bleed box, which starts at 98, leaves 90 to 98. Each of the 8 arms loses
  // its inner part this way and keeps one piece.
  ASSERT_EQ(cross.size(), 8u);
  EXPECT_THAT(cross[0], SameLine(L(90, 200, 98, 200)));
  EXPECT_THAT(cross[1], SameLine(L(100, 190, 100, 198)));
  EXPECT_THAT(cross[4], SameLine(L(152, 280, 160, 280)));
  EXPECT_THAT(cross[7], SameLine(L(100, 282, 100, 290)));
}

TEST(MarkLayout, CornerMarksNeverInkANeighbourNorMarkAFold) {
  // Two cells 2 apart with 3 of bleed each, and a spread meeting at x = 300, folded there
  // by the plan or by the fold marks' own position.
  for (bool planned : {true, false}) {
    SCOPED_TRACE(planned ? "planned fold" : "fold set by the marks");
    SideCase s;
    s.marks.cut.corner_marks = style();
    s.marks.cut.full_sheet_lines = style();
    // The bleeds of the first two cells overlap: the first reaches x 153 and the second begins at
    // 149. Strokes in that gap would ink a neighbour.
    s.cells = {cell(100, 200, 50, 80, 3), cell(152, 200, 50, 80, 3), cell(250, 400, 50, 80, 3),
               {{300, 400, 50, 80}, 0, 3, 3, 3}};
    // Bleed stops at the fold, so the right side of the third cell gets 0 to match the left side
    // of the fourth.
    s.cells[2].bleed_right = 0;
    if (planned) s.folds = {{FoldAxis::Vertical, 300}};
    else s.marks.fold = FoldMarkConfig{style(), {300}};
    auto layout = s.run();
    ASSERT_TRUE(layout.has_value());
    for (const MarkLayer& layer : layout->marks.layers) {
      // A fold mark lies on x 300 by design, so the fold layer would fail the check below.
      if (layer.kind == MarkLayerKind::Fold) continue;
      expect_outside_bleed(layer, s.cells);
      for (const MarkItem& item : layer.items) {
        const auto& l = std::get<mark_item::Line>(item);
        EXPECT_FALSE(l.x0 == 300 && l.x1 == 300) << "a cut mark on the fold";
      }
    }
  }
}

// Four abutting panels, folded at 100 and 300: the joint at 200 between the folds joins two
// panels of one folded product and gets no cut mark, in either axis. Without the folds the
// same panels are cut apart at every joint; a card beside the run, not abutting it, keeps
// its own marks.
TEST(MarkLayout, AJointOfAFoldedProductIsNeverCut) {
  struct Case {
    const char* name;
    bool folded;
    bool stacked;
  };
  for (const Case& c : {Case{"folded", true, false}, Case{"flat", false, false}, Case{"folded, stacked", true, true}}) {
    SCOPED_TRACE(c.name);
    SideCase s;
    s.marks.cut.corner_marks = style();
    // Places a panel by its position along the run and its offset across it, so the same numbers
    // serve for panels side by side and stacked.
    const auto panel = [&](double at, double across) {
      return c.stacked ? cell(across, at, 60, 100) : cell(at, across, 100, 60);
    };
    // The last one is the card. It starts only 2 past the joint at 200, which shows that
    // suppressing the joint does not take nearby edges with it.
    s.cells = {panel(0, 100), panel(100, 100), panel(200, 100), panel(300, 100), panel(202, 300)};
    // The run is 400 long, so the sheet's sides swap with the direction to let the run fill the
    // sheet.
    s.w = c.stacked ? 500 : 400;
    s.h = c.stacked ? 400 : 500;
    const FoldAxis axis = c.stacked ? FoldAxis::Horizontal : FoldAxis::Vertical;
    if (c.folded) s.folds = {{axis, 100}, {axis, 300}};
    auto layout = s.run();
    ASSERT_TRUE(layout.has_value());
    int on_joint = 0, beside = 0;
    for (const MarkItem& item : layout->marks.layers.at(0).items) {
      const auto& l = std::get<mark_item::Line>(item);
      // The coordinate along the run, in either direction. Only strokes lying across the run can
      // mark a joint.
      const double at = c.stacked ? l.y0 : l.x0;
      const bool across_run = c.stacked ? l.y0 == l.y1 : l.x0 == l.x1;
      if (across_run && at == 200) ++on_joint;
      if (across_run && at == 202) ++beside;
    }
    // Flat, the two panels meeting at 200 each draw two strokes there, one at either end of the
    // edge, which makes 4. Coinciding strokes are not merged.
    EXPECT_EQ(on_joint, c.folded ? 0 : 4);
    EXPECT_EQ(beside, 2) << "the card beside the run";
  }
}

// Tickets 4 apart without bleed, marks 3 off their trims: the strokes in the gutters would
// run to the neighbours' corners, so only the outer ones are drawn, four a cell.
TEST(MarkLayout, CornerMarksKeepTheirOffsetFromEveryCell) {
  SideCase s;
  s.marks.cut.corner_marks = style();
  // Each cell would have 8 strokes. Of the first one, the stroke on y 100 going right would run
  // from x 153 to 163, past the neighbour's corner at 154, and is dropped. The strokes pointing
  // away from the block remain, 4 × 4 = 16.
  s.cells = {cell(100, 100, 50, 30), cell(154, 100, 50, 30), cell(100, 134, 50, 30), cell(154, 134, 50, 30)};
  auto layout = s.run();
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->marks.layers.size(), 1u);
  EXPECT_EQ(layout->marks.layers[0].items.size(), 16u);
  // Grows the boxes by just under the offset of 3, so a stroke must keep its distance from
  // neighbours as well as from its own cell.
  expect_outside_bleed(layout->marks.layers[0], s.cells, 3 - 0.01);
  EXPECT_THAT(layout->fit_issues, IsEmpty());
  // A cross sits on the trim corner itself and keeps no offset.
  s.marks.cut.corner_marks = style(MarkLineStyle::CrossPlus);
  // The vertical arm on the corner at (150, 130) spans y 120 to 140. The cell below covers it up
  // to 130 and the cell above from 134, which leaves the piece in the gutter.
  layout = s.run();
  ASSERT_TRUE(layout.has_value());
  EXPECT_THAT(layout->marks.layers.at(0).items, ::testing::Contains(SameLine(L(150, 130, 150, 134))));
}

// Three panels filling a 300 × 200 sheet, as a trifold on a sheet of its own size.
TEST(MarkLayout, MarksWithNoRoomBesideTheCellsAreReported) {
  struct Case {
    const char* name;
    bool folds, cut_lines, margin;
    std::vector<MarkFitIssue> issues;
    std::vector<MarkLayerKind> layers;
  };
  // In the first case only the folds are reported: the inner joints at 100 and 200 are folds and
  // the outer edges lie on the sheet edge, so no cut line is wanted. Without the folds those
  // joints want cut lines, which would lie wholly over the panels.
  const Case cases[] = {
      {"folds over the panels", true, true, false, {mark_fit::NoRoom{MarkLayerKind::Fold}}, {}},
      {"cut lines over the panels", false, true, false, {mark_fit::NoRoom{MarkLayerKind::CutLines}}, {}},
      {"a margin to mark the folds in", true, false, true, {}, {MarkLayerKind::Fold}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SideCase s;
    s.w = 300;
    s.h = 200;
    // With the margin the panels cover y 10 to 190, leaving strips of 10 at the top and bottom
    // where the fold lines can show.
    const double y = c.margin ? 10 : 0, h = c.margin ? 180 : 200;
    s.cells = {cell(0, y, 100, h), cell(100, y, 100, h), cell(200, y, 100, h)};
    if (c.folds) s.marks.fold = FoldMarkConfig{style(), {100, 200}};
    if (c.cut_lines) s.marks.cut.full_sheet_lines = style();
    auto layout = s.run();
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->fit_issues, c.issues);
    EXPECT_EQ(kinds(layout->marks), c.layers);
  }
}

TEST(MarkLayout, FoldMarksStayOutsideTheCells) {
  SideCase s;
  s.marks.fold = FoldMarkConfig{style(), {}};
  // The bleed is 0 on the shared edge and 3 elsewhere. The fold line therefore stops at 200 - 3 =
  // 197 and resumes at 500 + 3 = 503.
  s.cells = {{{100, 200, 100, 300}, 3, 0, 3, 3}, {{200, 200, 100, 300}, 0, 3, 3, 3}};
  s.folds = {{FoldAxis::Vertical, 200}};
  auto layout = s.run();
  ASSERT_TRUE(layout.has_value());
  // Fold lines carry a 4, 4 dash even though style() asks for LCorner, and it differs from the 3,
  // 3 of dashed corner marks.
  std::array dash{4.0, 4.0};
  EXPECT_THAT(layout->marks.layers.at(0).items,
              ElementsAre(SameLine(L(200, 0, 200, 197, dash)), SameLine(L(200, 503, 200, 600, dash))));
}

TEST(MarkLayout, FoldPositions) {
  SideCase s;
  // Positions set in the marks follow the planned folds, in the order given. On this sheet, 400
  // wide, 500 comes out as a horizontal fold at y 500 and 300 as a vertical one at x 300.
  s.marks.fold = FoldMarkConfig{style(), {500, 300}};
  s.folds = {{FoldAxis::Vertical, 200}, {FoldAxis::Horizontal, 100}};
  auto layout = s.run();
  ASSERT_TRUE(layout.has_value());
  std::array dash{4.0, 4.0};
  EXPECT_THAT(layout->marks.layers.at(0).items,
              ElementsAre(SameLine(L(200, 0, 200, 600, dash)), SameLine(L(0, 100, 400, 100, dash)),
                          SameLine(L(0, 500, 400, 500, dash)), SameLine(L(300, 0, 300, 600, dash))));
}

TEST(MarkLayout, RegistrationTargets) {
  SideCase s;
  s.marks.registration = RegistrationConfig{10, 4, mark_color::Registration{}};
  auto four = s.run();
  ASSERT_TRUE(four.has_value());
  const auto& items = four->marks.layers.at(0).items;
  // A target is two crossing lines followed by a circle, so 4 targets give 12 items and the
  // circles sit at 2, 5, 8 and 11.
  ASSERT_EQ(items.size(), 12u);
  // r 5, arm 7.5, inset 14.59: the top target first.
  const auto& circle = std::get<mark_item::Circle>(items[2]);
  EXPECT_DOUBLE_EQ(circle.cx, 200);
  EXPECT_DOUBLE_EQ(circle.cy, 600 - 14.59);
  EXPECT_EQ(circle.r, 5);
  EXPECT_EQ(circle.weight_pt, 0.5);
  EXPECT_THAT(items[0], SameLine(mark_item::Line{192.5, 600 - 14.59, 207.5, 600 - 14.59, 0.5, {}, {}}));
  EXPECT_DOUBLE_EQ(std::get<mark_item::Circle>(items[11]).cx, 400 - 14.59);

  // Eight targets keep the same three items each, 24 in all, and the last one sits in the lower
  // right corner.
  s.marks.registration->count = 8;
  auto eight = s.run();
  ASSERT_TRUE(eight.has_value());
  const auto& last = std::get<mark_item::Circle>(eight->marks.layers.at(0).items.back());
  EXPECT_EQ(eight->marks.layers.at(0).items.size(), 24u);
  EXPECT_DOUBLE_EQ(last.cx, 400 - 14.59);
  EXPECT_DOUBLE_EQ(last.cy, 14.59);
}

TEST(MarkLayout, ColorBars) {
  SideCase s;
  s.marks.color_bars = {{ColorBarPreset::DefaultCmyk, SheetEdge::Top, 5, true},
                        {ColorBarPreset::GrayCalibration, SheetEdge::Right, 4, false}};
  auto front = s.run();
  ASSERT_TRUE(front.has_value());
  const auto& items = front->marks.layers.at(0).items;
  // The first bar has 8 patches and the second 10, so the grey steps begin at item 8. They rise by
  // tenths: item 10 is the third with 0.3 of black, and item 17 the tenth with 1.0.
  ASSERT_EQ(items.size(), 18u);
  EXPECT_THAT(items[0], PatchAt(Rect{28.35, 600 - 5 - 14.17, 14.17, 14.17}));
  EXPECT_EQ(std::get<mark_item::Patch>(items[7]).cmyk, (std::array{1.0, 1.0, 1.0, 0.0}));
  EXPECT_THAT(items[9], PatchAt(Rect{400 - 4 - 14.17, 28.35 + 14.17, 14.17, 14.17}));
  EXPECT_EQ(std::get<mark_item::Patch>(items[17]).cmyk, (std::array{0.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(std::get<mark_item::Patch>(items[10]).cmyk, (std::array{0.0, 0.0, 0.0, 0.3}));

  // When the front's marks are reused on the back, only bars whose last setting is true are drawn,
  // which leaves the 8 patches of the first. A back with its own master draws both bars.
  s.role = MasterRole::FrontOnBack;
  auto back = s.run();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->marks.layers.at(0).items.size(), 8u);
  s.role = MasterRole::OwnBack;
  EXPECT_EQ(s.run()->marks.layers.at(0).items.size(), 18u);

  s.marks.color_bars = {{ColorBarPreset::SolidSwatches, SheetEdge::Left, 4, false}};
  // The only bar is left out on this side, and the layer goes with it instead of staying empty.
  s.role = MasterRole::FrontOnBack;
  EXPECT_THAT(s.run()->marks.layers, IsEmpty());
  s.role = MasterRole::Front;
  EXPECT_THAT(s.run()->marks.layers.at(0).items.at(3), PatchAt(Rect{4, 28.35 + 3 * 14.17, 14.17, 14.17}));
}

TEST(MarkLayout, SlugLinesByEdge) {
  struct Case {
    SheetEdge edge;
    double x0, y0, x1, y1, rotation;  // first and third line
  };
  // f 10, offset 5, three lines, the middle one empty.
  const Case cases[] = {
      {SheetEdge::Top, 28.35, 587, 28.35, 563, 0},
      {SheetEdge::Bottom, 28.35, 31, 28.35, 7, 0},
      {SheetEdge::Left, 13, 28.35, 37, 28.35, 90},
      {SheetEdge::Right, 387, 571.65, 363, 571.65, -90},
  };
  for (const Case& c : cases) {
    SideCase s;
    s.marks.slug = SlugConfig{{}, c.edge, 5, 10, mark_color::CmykBlack{}, true};
    s.slug_lines = {"one", "", "three"};
    auto layout = s.run();
    ASSERT_TRUE(layout.has_value());
    const auto& items = layout->marks.layers.at(0).items;
    // The empty line gives no text item but keeps its place, which is why the second item is the
    // third line, 24 from the first.
    ASSERT_EQ(items.size(), 2u);
    const auto& first = std::get<mark_item::Text>(items[0]);
    const auto& third = std::get<mark_item::Text>(items[1]);
    EXPECT_NEAR(first.x, c.x0, 1e-9);
    EXPECT_NEAR(first.y, c.y0, 1e-9);
    EXPECT_NEAR(third.x, c.x1, 1e-9);
    EXPECT_NEAR(third.y, c.y1, 1e-9);
    EXPECT_EQ(first.rotation_deg, c.rotation);
    EXPECT_EQ(third.text, "three");
    EXPECT_EQ(first.font_size_pt, 10);
  }
}

TEST(MarkLayout, SlugInlineColorBar) {
  SideCase s;
  // With no text the patches start at the 28.35 inset. They are 6 wide although the font size is
  // 4, whereas at size 8 below they are 8 wide. The gap goes from 1 to 2, giving steps of 7 and
  // 10.
  s.marks.slug = SlugConfig{{slug_field::InlineColorBar{}}, SheetEdge::Bottom, 5, 4, mark_color::CmykBlack{}, false};
  EXPECT_THAT(s.run()->marks.layers.at(0).items,
              ElementsAre(PatchAt(Rect{28.35, 5.8, 6, 6}), PatchAt(Rect{35.35, 5.8, 6, 6}),
                          PatchAt(Rect{42.35, 5.8, 6, 6}), PatchAt(Rect{49.35, 5.8, 6, 6}),
                          PatchAt(Rect{56.35, 5.8, 6, 6})));

  // After the last line: its width (2 bytes → 8 at size 8) and one em.
  s.marks.slug->font_size_pt = 8;
  s.marks.slug->edge = SheetEdge::Right;
  s.slug_lines = {"abcd", "ab"};
  auto items = s.run()->marks.layers.at(0).items;
  ASSERT_EQ(items.size(), 7u);
  const auto& last = std::get<mark_item::Text>(items[1]);
  // Text at the right edge runs downwards, so the bar continues towards smaller y: 8 for the width
  // of "ab", 8 for the em, then the patch's own height of 8, as a rectangle is placed by its lower
  // edge.
  EXPECT_THAT(items[2], PatchAt(Rect{last.x, last.y - 16 - 8, 8, 8}));
  EXPECT_THAT(items[6], PatchAt(Rect{last.x, last.y - 16 - 4 * 10 - 8, 8, 8}));
  EXPECT_EQ(std::get<mark_item::Patch>(items[6]).cmyk, (std::array{1.0, 1.0, 1.0, 1.0}));

  s.marks.slug->fields.clear();
  s.slug_lines.clear();
  EXPECT_THAT(s.run()->marks.layers, IsEmpty());
}

TEST(MarkLayout, ManualMarkSegments) {
  SideCase s;
  auto mark = [](ManualMarkOrientation o) {
    return ManualMark{"m", 100, 200, o, 10, 2, 0.25, mark_color::CmykBlack{}};
  };
  using O = ManualMarkOrientation;
  s.marks.cut.manual_marks = {mark(O::Horizontal),     mark(O::Vertical),         mark(O::CornerTopLeft),
                              mark(O::CornerTopRight), mark(O::CornerBottomLeft), mark(O::CornerBottomRight)};
  // With an offset of 2 and a length of 10, a segment covers 2 to 12 from the point (100, 200).
  // Each orientation draws two of these four, and a corner mark's segments point away on the sides
  // it is named after: top left gives left and above.
  const auto left = L(88, 200, 98, 200);
  const auto right = L(102, 200, 112, 200);
  const auto below = L(100, 188, 100, 198);
  const auto above = L(100, 202, 100, 212);
  EXPECT_THAT(s.run()->marks.layers.at(0).items,
              ElementsAre(SameLine(left), SameLine(right), SameLine(below), SameLine(above), SameLine(left),
                          SameLine(above), SameLine(right), SameLine(above), SameLine(left), SameLine(below),
                          SameLine(right), SameLine(below)));
}

TEST(MarkLayout, FitTolerance) {
  struct Case {
    std::vector<FoldLine> folds;
    std::vector<MarkFitIssue> issues;
  };
  // An overshoot of 0.005 passes and one of 0.02 is reported. Two folds off the sheet still give a
  // single issue, because issues are kept per layer.
  const Case cases[] = {
      {{{FoldAxis::Vertical, 400.005}}, {}},
      {{{FoldAxis::Vertical, 400.02}}, {mark_fit::OutsideSheet{MarkLayerKind::Fold}}},
      {{{FoldAxis::Horizontal, -0.02}, {FoldAxis::Vertical, 500}}, {mark_fit::OutsideSheet{MarkLayerKind::Fold}}},
  };
  for (const Case& c : cases) {
    SideCase s;
    s.marks.fold = FoldMarkConfig{style(), {}};
    s.folds = c.folds;
    // Far beyond the sheet, but manual marks are never tested.
    s.marks.cut.manual_marks = {{"m", -100, -100, ManualMarkOrientation::Horizontal, 10, 0, 1, {}}};
    auto layout = s.run();
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->fit_issues, c.issues) << c.folds[0].position_pt;
  }
}

TEST(MarkLayout, FitOverlapsCells) {
  SideCase s = every_setting();
  s.marks.cut = {};
  // An offset of 0 puts the bar on the sheet edge, at y 0 to 14.17, so it runs into the first
  // cell, which begins at y 10.
  s.marks.color_bars = {{ColorBarPreset::SolidSwatches, SheetEdge::Bottom, 0, false}};
  s.cells = {
      cell(20, 10, 100, 100),    // under the colour bar
      cell(150, 150, 100, 100),  // clear of everything but the fold line, which is not tested
      // Reaching 0.005 into the slug text's box (x 28.35..37.35, y 589..595).
      cell(30, 489.005, 5, 100),
  };
  auto layout = s.run();
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->fit_issues, (std::vector<MarkFitIssue>{mark_fit::OverlapsCell{MarkLayerKind::ColorBars, 0}}));

  // A line's weight counts: the left target's arm ends at x 22.09 and weighs 0.5.
  s.cells = {cell(22.09 + 0.6, 295, 10, 10), cell(22.09 + 0.2, 295, 10, 10)};
  layout = s.run();
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->fit_issues, (std::vector<MarkFitIssue>{mark_fit::OverlapsCell{MarkLayerKind::Registration, 1}}));
}

}  // namespace
}  // namespace folv::plan

namespace folv::plan {
namespace {

// Ink within the printable margin of an edge is found, whichever ink it is: a cell's bleed,
// a corner mark beyond it, a manual mark; a margin of 0 or NaN leaves that edge printable.
TEST(MarkLayout, InkWithinThePrintableMarginIsFound) {
  struct Case {
    const char* what;
    MarkCell cell;
    bool corners;
    std::optional<double> manual_x;
    SheetMargins printable;
    bool in_margin;
  };
  const SheetMargins ten{10, 10, 10, 10};
  // Marks reach 3 + 3 + 10 = 16 beyond the trim: from 50 they end at 34, clear of the margin of
  // 10, and from 20 they end at 4, inside it. A bleed ending exactly on 10 is still printable. In
  // the top margin case the ink reaches 50 + 545 + 3 = 598, past 590.
  const Case cases[] = {
      {"marks 16 pt beyond a trim 50 pt in", cell(50, 50, 300, 500, 3), true, {}, ten, false},
      {"marks 16 pt beyond a trim 20 pt in", cell(20, 50, 300, 500, 3), true, {}, ten, true},
      {"bleed 3 pt beyond a trim 12 pt in", cell(12, 50, 300, 500, 3), false, {}, ten, true},
      {"bleed ending on the margin", cell(13, 50, 300, 500, 3), false, {}, ten, false},
      {"a manual mark 5 pt from the edge", cell(50, 50, 300, 500, 3), false, 5, ten, true},
      {"the top margin alone", cell(50, 50, 300, 545, 3), false, {}, {10, 0, 0, 0}, true},
      {"margins of 0 and NaN", cell(0, 0, 400, 600), true, 1, {0, kNaN, 0, kNaN}, false},
  };
  for (const Case& c : cases) {
    SideCase s;
    s.cells = {c.cell};
    if (c.corners) s.marks.cut.corner_marks = style();
    // A vertical mark keeps its x along its whole length, so manual_x alone decides how near the
    // left edge its ink comes.
    if (c.manual_x) s.marks.cut.manual_marks = {{"m", *c.manual_x, 300, ManualMarkOrientation::Vertical, 10, 0, 0.25, {}}};
    s.printable = c.printable;
    auto layout = s.run();
    ASSERT_TRUE(layout.has_value()) << c.what;
    EXPECT_EQ(layout->inks_printable_margin, c.in_margin) << c.what;
  }
}

}  // namespace
}  // namespace folv::plan
