/*
 * Pins down the JSON summary of a plan and the mirroring of a rectangle onto the back of a sheet.
 * The summary must stay small for a plan of any length, so it gives the first sheet whole and
 * reduces the rest to counts, a scale range and runs of sheet numbers. Warnings are grouped by
 * kind, with a helper that counts sheets and keeps a fixed number of runs. Some checks compare raw
 * text, because key order and number format are part of the result, and others read the parsed
 * value.
 */
#include "folv/plan/plan.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "folv/core/record.hpp"
#include "folv/plan/plan_summary.hpp"

namespace folv::plan {
namespace {

TEST(PlanJson, PlanWithoutCoverSpiralOrWarnings) {
  Plan plan;
  plan.sheet_size_pt = {595, 842};
  PlannedSheet sheet;
  sheet.index = 1;
  PlacedCell blank;
  blank.transform = {1, 0, 0, 1, 10, 20};
  blank.cell_rect_pt = {10, 20, 100, 50};
  blank.trim_rect_pt = {10, 20, 100, 50};
  sheet.front.push_back(blank);
  plan.sheets.push_back(sheet);
  // Whole numbers in floating-point fields keep their ".0", and absent parts are written as null
  // instead of being left out, so a reader can count on each key shown here.
  EXPECT_EQ(core::to_json_text(plan),
            R"({"sheet_count":1,"two_sided_sheets":[],"first_sheet":{"index":1,"front":[{"cell_index":0,"source":null,)"
            R"("transform":{"a":1.0,"b":0.0,"c":0.0,"d":1.0,"e":10.0,"f":20.0},)"
            R"("bleed":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0},"is_manual_override":false,)"
            R"("cell_rect_pt":{"x":10.0,"y":20.0,"w":100.0,"h":50.0},"hidden":false,)"
            R"("trim_rect_pt":{"x":10.0,"y":20.0,"w":100.0,"h":50.0},)"
            R"("effective_bleed":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0}}],)"
            R"("back":[],"side":"Front","half_form":"None","marks_front":null,"marks_back":null},)"
            R"("placed_pages":0,"source_pages":0,"scale":null,)"
            R"("total_pages_used":0,"padded_pages":0,"spiral_punch_margin_mm":null,"spiral_binding_edge":null,)"
            R"("sheet_size_pt":{"w":595.0,"h":842.0},"warnings":[],"notices":[],"cover":null,"block":null})");
  EXPECT_EQ(core::to_json_value(Plan{})["first_sheet"], nullptr);
}

// The reply sums up the cells of every sheet, not only of the first one it gives whole.
TEST(PlanJson, SumsUpThePlacedPagesOfEverySheet) {
  const core::Ulid a{0, 1}, b{0, 2};
  const auto placed = [](core::Ulid input, std::uint32_t page, double scale) {
    PlacedCell cell;
    cell.source = PageRef{input, page};
    // The factors 0.6 and 0.8 form a rotation, since 0.36 + 0.64 = 1. The scale is thus the length
    // of (a, b) and cannot be read from a alone: at scale 0.5, a is only 0.3.
    cell.transform = {scale * 0.6, scale * 0.8, -scale * 0.8, scale * 0.6, 0, 0};  // rotated, scaled
    return cell;
  };
  const auto sheet = [](std::vector<PlacedCell> front, std::vector<PlacedCell> back) {
    PlannedSheet s;
    s.front = std::move(front);
    s.back = std::move(back);
    return s;
  };
  Plan plan;
  // Six cells have a source: two on each of the first two sheets, one on each of the last two. The
  // smallest and largest scales sit on sheets 1 and 4, so a summary of the first sheet alone would
  // fail.
  plan.sheets = {sheet({placed(a, 1, 1), PlacedCell{}}, {placed(a, 2, 0.5)}),
                 sheet({placed(a, 1, 1)}, {placed(b, 1, 1)}),
                 sheet({placed(b, 900, 1)}, {}),
                 sheet({placed(b, 1, 2)}, {PlacedCell{}})};
  const auto json = core::to_json_value(plan);
  EXPECT_EQ(json["sheet_count"], 4);
  // A back of blank cells still is a back to show.
  EXPECT_EQ(json["two_sided_sheets"].dump(), "[[1,2],[4,4]]");
  EXPECT_EQ(json["placed_pages"], 6);
  EXPECT_EQ(json["source_pages"], 4);  // a1, a2, b1, b900
  EXPECT_DOUBLE_EQ(json["scale"]["min"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(json["scale"]["max"].get<double>(), 2);
  EXPECT_EQ(json["first_sheet"]["back"].size(), 1u);
}

TEST(PlanJson, SourcesWarningsSpiralAndNonFiniteNumbers) {
  Plan plan;
  PlannedSheet sheet;
  PlacedCell cell;
  cell.source = PageRef{core::Ulid{0, 1}, 3};
  // JSON has no notation for NaN, so such a number must become null for the output to stay valid.
  cell.transform.a = std::numeric_limits<double>::quiet_NaN();
  sheet.front.push_back(cell);
  plan.sheets.push_back(sheet);
  plan.warnings = {plan_warning::EmptyBackSide{2}, plan_warning::MarksDoNotFit{2}};
  plan.spiral_binding_edge = BindingEdge::Top;
  const auto json = core::to_json_value(plan);
  const auto& placed = json["first_sheet"]["front"][0];
  EXPECT_EQ(placed["source"]["input"], core::Ulid(0, 1).to_string());
  EXPECT_EQ(placed["source"]["page"], 3);
  EXPECT_TRUE(placed["transform"]["a"].is_null());
  // The parsed value lists its keys alphabetically, with "runs" first, whereas the direct text
  // form puts "sheet_count" first. Each expectation has to use the order of its own form.
  EXPECT_EQ(json["warnings"].dump(), R"([{"EmptyBackSide":{"runs":[[2,2]],"sheet_count":1}},)"
                                     R"({"MarksDoNotFit":{"runs":[[2,2]],"sheet_count":1}}])");
  EXPECT_EQ(json["spiral_binding_edge"], "Top");
}

// A warning of every sheet of a million is one entry: the sheets it concerns counted,
// their first runs given. The planner's kinds come before the marks', whatever the order
// in the plan, and the sheets of a kind in any order count once each.
TEST(PlanJson, EachKindOfWarningIsOneEntryOfBoundedSize) {
  Plan plan;
  for (std::uint32_t sheet = 1; sheet <= 1'000'000; ++sheet) plan.warnings.push_back(plan_warning::MarksDoNotFit{sheet});
  // Sheet 3 occurs twice, so five warnings make four sheets; in ascending order they form the runs
  // 1, 3 to 4, and 9.
  for (std::uint32_t sheet : {9u, 3u, 4u, 1u, 3u}) plan.warnings.push_back(plan_warning::BlockDoesNotFit{sheet});
  // Twenty even sheets make twenty separate runs. All are counted, but only the first eight are
  // written.
  for (std::uint32_t sheet = 2; sheet <= 40; sheet += 2) plan.warnings.push_back(plan_warning::EmptyBackSide{sheet});
  const std::string text = core::to_json_text(plan);
  const std::size_t at = text.find("\"warnings\":");
  EXPECT_EQ(text.substr(at, text.find(",\"notices\"") - at),
            R"("warnings":[{"EmptyBackSide":{"sheet_count":20,)"
            R"("runs":[[2,2],[4,4],[6,6],[8,8],[10,10],[12,12],[14,14],[16,16]]}},)"
            R"({"BlockDoesNotFit":{"sheet_count":4,"runs":[[1,1],[3,4],[9,9]]}},)"
            R"({"MarksDoNotFit":{"sheet_count":1000000,"runs":[[1,1000000]]}}])");
}

TEST(WarningSheets, RunsGoOnPastTheLastKeptOneAndRepeatsCountOnce) {
  WarningSheets sheets;
  // The odd numbers 1 to 15 use up all eight runs, as no two of them are adjacent.
  for (std::uint32_t sheet = 1; sheet <= 2 * WarningSheets::kRuns; sheet += 2) sheets.add(sheet);
  // The last kept run still grows; a run past the kept ones is counted only.
  for (std::uint32_t sheet : {16u, 17u, 17u, 20u, 21u}) sheets.add(sheet);
  // Of the five added last, 16, 17, 20 and 21 are new, giving 8 + 4 = 12. The second 17 adds
  // nothing, and 20 starts a run for which there is no room.
  EXPECT_EQ(sheets.count(), WarningSheets::kRuns + 4);
  ASSERT_EQ(sheets.runs().size(), WarningSheets::kRuns);
  EXPECT_EQ(sheets.runs().back(), (std::array<std::uint32_t, 2>{15, 17}));
}

TEST(PlanJson, PunchMarginTakesTheShortestDigitsOfItsF32) {
  const auto margin = [](float mm) {
    Plan plan;
    plan.spiral_punch_margin_mm = mm;
    const std::string text = core::to_json_text(plan);
    // 25 is the length of the searched key with its quotes and colon, so the cut starts at the
    // value itself.
    const auto at = text.find("\"spiral_punch_margin_mm\":") + 25;
    return text.substr(at, text.find(',', at) - at);
  };
  EXPECT_EQ(margin(8.0f), "8.0");
  // 0.1f widened to double is about 0.100000001, so printing it as a double would show stray
  // digits.
  EXPECT_EQ(margin(0.1f), "0.1");
  EXPECT_EQ(margin(std::numeric_limits<float>::infinity()), "null");
}

TEST(PlanBackRect, TurnsOrTumblesBySheetShape) {
  struct Case {
    core::Size sheet;
    bool tumbled;
    double x, y;
  };
  const core::Rect front{10, 20, 100, 50};
  // A portrait sheet mirrors x when turned (595 - 10 - 100 = 485) and y when tumbled (842 - 20 -
  // 50 = 772). A landscape sheet swaps the two, because its long edge is horizontal. A square
  // sheet goes with portrait: 600 - 10 - 100 = 490.
  for (const Case& c :
       {Case{{595, 842}, false, 485, 20}, Case{{595, 842}, true, 10, 772}, Case{{842, 595}, false, 10, 525},
        Case{{842, 595}, true, 732, 20}, Case{{600, 600}, false, 490, 20}}) {
    const core::Rect back = back_rect(front, c.sheet, c.tumbled);
    EXPECT_EQ(back.x, c.x) << c.sheet.w << " " << c.tumbled;
    EXPECT_EQ(back.y, c.y) << c.sheet.w << " " << c.tumbled;
    EXPECT_EQ(back.w, 100);
    EXPECT_EQ(back.h, 50);
  }
}

}  // namespace
}  // namespace folv::plan
