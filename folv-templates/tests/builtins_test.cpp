#include <array>
#include <set>

#include <gtest/gtest.h>

#include "builtin_ids.hpp"
#include "folv/templates/builtins.hpp"
#include "template_json.hpp"

namespace folv::templates {
namespace {

using core::Rect;

std::string rect(const Rect& r) { return core::to_json_text(r); }

// The template's text with its sheet id blanked.
std::string without_sheet_id(Template t) {
  t.sheet.id = {};
  return serialize_template(t).value();
}

TEST(Builtins, NamesAndIdsAreStableAndOnlySheetIdsChangeBetweenCalls) {
  const auto first = builtin_templates();
  const auto second = builtin_templates();
  ASSERT_EQ(first.size(), std::size(testing::builtin_ids));
  std::set<core::Uuid> ids;
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(first[i].meta.name, testing::builtin_ids[i].first);
    EXPECT_EQ(first[i].meta.id.to_string(), testing::builtin_ids[i].second);
    EXPECT_TRUE(first[i].meta.builtin);
    EXPECT_EQ(first[i].meta.schema_version, 1u);
    EXPECT_TRUE(first[i].meta.description && first[i].meta.icon);
    EXPECT_TRUE(first[i].back_is_derived);
    EXPECT_NE(first[i].sheet.id, second[i].sheet.id);
    EXPECT_EQ(without_sheet_id(first[i]), without_sheet_id(second[i]));
    // Duplex layouts print the front master on the back too.
    EXPECT_EQ(first[i].master_back.has_value(), first[i].duplex.has_value());
    if (first[i].master_back) {
      EXPECT_EQ(core::to_json_text(*first[i].master_back), core::to_json_text(first[i].master_front));
    }
    ids.insert(first[i].meta.id);
  }
  EXPECT_EQ(ids.size(), 34u);
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const Template& t) { return t.duplex.has_value(); }), 17);
  EXPECT_EQ(*first[4].meta.description,
            "10 US-standard business cards (3.5\"×2\" = 88.9×50.8 mm) on US Letter, printed on both sides.");
}

TEST(Builtins, SharedSettings) {
  const Template t = builtin_templates()[2];
  EXPECT_EQ(core::to_json_text(t.color),
            R"({"mode":"PassThrough","output_profile":"coated-fogra39","intent":"Relative","bpc":true,)"
            R"("tac_limit_pct":null,"convert_spots":false,"flavour":"Pdf17"})");
  EXPECT_EQ(core::to_json_text(t.bleed),
            R"({"mode":"AutoFromTrimBleedBox","manual":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0},)"
            R"("retain_trim_size":true,"auto_bleed":"None"})");
  EXPECT_EQ(core::to_json_text(t.sheet).substr(34),
            R"(,"library":"IsoA","name":"A4","width_pt":595.2755905511812,"height_pt":841.8897637795277,)"
            R"("printable_margins_pt":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0},"notes":null})");
  EXPECT_EQ(core::to_json_text(t.master_front.marks),
            R"({"cut":{"corner_marks":{"length_pt":14.173228346456694,"weight_pt":0.25,"offset_pt":5.669291338582678,)"
            R"("color":"Registration","style":"LCorner"},"full_sheet_lines":null,"inner_cell_mode":"Auto",)"
            R"("manual_marks":[]},"registration":null,"color_bars":[],"fold":null,"slug":null})");
  EXPECT_EQ(core::to_json_text(t.cover), R"({"source":"MainInput","separate_input":null,"separate_output_pdf":false,)"
                                         R"("manual_spine_mm":null,"cover_thickness_mm":0.2})");
  const auto& cell = t.master_front.cells[0];
  EXPECT_EQ(cell.rotation_deg, -1);
  EXPECT_FALSE(cell.source || cell.rect_override_pt || cell.content_scale_pct || cell.hidden);
  EXPECT_EQ(cell.fit_mode, core::FitMode::ActualSize);
  // The two sheets shared out in equal cells fit whatever pages they get.
  EXPECT_FALSE(builtin_templates()[5].master_front.cells[0].fit_mode);
  EXPECT_FALSE(builtin_templates()[6].master_front.cells[0].fit_mode);
  EXPECT_EQ(core::to_json_text(builtin_templates()[11].binding), R"({"PerfectBound":{"signature_pages":16}})");
  // A step and repeat leaves the files' pages alone: its back is the page after the source page.
  EXPECT_EQ(
      core::to_json_text(builtin_templates()[10].imposition),
      R"({"kind":{"type":"step_repeat","cols":4,"rows":2,"source_page":1},"overflow":"RepeatLast","page_range":"all"})");
}

TEST(Builtins, Geometry) {
  constexpr double mm = 72 / 25.4;
  const auto all = builtin_templates();
  auto cells = [&](std::size_t entry) { return all[entry - 1].master_front.cells; };

  BuiltinLayout a4;
  a4.sheet.width_pt = 595.2755905511812;
  a4.sheet.height_pt = 841.8897637795277;
  a4.orientation = core::Orientation::Landscape;
  EXPECT_EQ(oriented_sheet_size(a4), std::pair(841.8897637795277, 595.2755905511812));
  a4.orientation = core::Orientation::Portrait;
  EXPECT_EQ(oriented_sheet_size(a4), std::pair(595.2755905511812, 841.8897637795277));
  a4.orientation = core::Orientation::Auto;
  EXPECT_EQ(oriented_sheet_size(a4), std::pair(595.2755905511812, 841.8897637795277));

  // A 70 × 37 mm cell centred in its 70 × 37.125 mm slot; cells 0 to 2 form the top row.
  EXPECT_EQ(rect(cells(14)[0].rect_pt), rect({0, 736.8307086614174, 198.42519685039372, 104.88188976377954}));
  EXPECT_EQ(cells(14)[2].rect_pt.y, cells(14)[0].rect_pt.y);
  EXPECT_LT(cells(14)[3].rect_pt.y, cells(14)[0].rect_pt.y);
  EXPECT_EQ(cells(14).size(), 24u);
  // The steps in their order leave a remainder where 0 might be expected.
  EXPECT_EQ(cells(32)[2].rect_pt.y, 1.1368683772161603e-13);
  EXPECT_EQ(rect(cells(9)[0].rect_pt),
            rect({21.25984251968504, 21.25984251968504, 426.61417322834643, 595.275590551181}));
  EXPECT_EQ(rect(cells(9)[1].rect_pt),
            rect({459.2125984251968, 21.25984251968504, 426.61417322834643, 595.275590551181}));

  // The cross fold turns its top row; every other built-in cell lets the planner choose. Its
  // A4 lies in the middle of SRA3, as the trifolds' does.
  const auto french = cells(26);
  ASSERT_EQ(french.size(), 4u);
  EXPECT_NEAR(french[0].rect_pt.x / mm, 55, 1e-9);
  EXPECT_NEAR(french[0].rect_pt.y / mm, 225, 1e-9);
  for (const auto& quarter : french) {
    EXPECT_NEAR(quarter.rect_pt.w / mm, 105, 1e-9);
    EXPECT_NEAR(quarter.rect_pt.h / mm, 148, 1e-9);
  }
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(french[i].rotation_deg, i < 2 ? 180 : 0);
  for (std::size_t entry = 1; entry <= 34; ++entry) {
    if (entry == 26) continue;
    for (const auto& cell : cells(entry)) EXPECT_EQ(cell.rotation_deg, -1) << entry;
  }

  // Fold marks between panels; the gatefold's middle edge has none. The trifolds' A4 lies
  // in the middle of SRA3, the letter fold's panels 100, 100 and 97 mm wide.
  auto folds = [&](std::size_t entry) { return all[entry - 1].master_front.marks.fold->additional_positions_pt; };
  const auto folds_mm = [&](std::size_t entry, std::array<double, 2> at) {
    ASSERT_EQ(folds(entry).size(), 2u) << entry;
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(folds(entry)[i] / mm, at[i], 1e-9) << entry;
  };
  folds_mm(23, {175.5, 274.5});
  folds_mm(24, {176.5, 276.5});
  folds_mm(25, {120, 330});
  const auto letter = cells(24);
  ASSERT_EQ(letter.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(letter[i].rect_override_pt) << i;
    EXPECT_EQ(rect(*letter[i].rect_override_pt), rect(letter[i].rect_pt));
    EXPECT_NEAR(letter[i].rect_pt.w / mm, i < 2 ? 100 : 97, 1e-9);
    EXPECT_NEAR(letter[i].rect_pt.h / mm, 210, 1e-9);
  }
  EXPECT_NEAR(letter[0].rect_pt.x / mm, 76.5, 1e-9);
  EXPECT_NEAR(letter[0].rect_pt.y / mm, 55, 1e-9);
  for (std::size_t entry : {23, 24}) EXPECT_TRUE(all[entry - 1].master_front.marks.cut.corner_marks) << entry;
  // The French fold places each 8 pages of its file in the fold's order.
  EXPECT_EQ(all[25].imposition.page_range, "all");
  EXPECT_EQ(std::get<core::imposition::NUp>(all[25].imposition.kind).sheet_order,
            (std::vector<std::uint32_t>{5, 4, 8, 1, 6, 3, 7, 2}));
  // The 24-up cards declare no size: each grows to its page's trim.
  for (const auto& cell : cells(15)) EXPECT_EQ(rect(cell.rect_pt), rect({0, 0, 0, 0}));
  EXPECT_EQ(all[24].master_front.marks.fold->style.style, core::MarkLineStyle::Dashed);

  // Cut lines are as long as the oriented sheet is wide.
  for (auto [entry, length] : {std::pair{6, 595.2755905511812}, {10, 907.0866141732284}, {13, 1275.5905511811025}}) {
    const auto& cut = all[entry - 1].master_front.marks.cut;
    ASSERT_TRUE(cut.full_sheet_lines) << entry;
    EXPECT_EQ(cut.full_sheet_lines->length_pt, length);
    EXPECT_EQ(cut.full_sheet_lines->weight_pt, 0.1);
    EXPECT_EQ(cut.inner_cell_mode, core::InnerCellMode::TwoParallel);
  }

  // One cell over the whole stored sheet, or the A4 trim in the middle of SRA3, and no
  // marks at all.
  for (std::size_t entry : {1, 16}) {
    const Template& t = all[entry - 1];
    ASSERT_EQ(t.master_front.cells.size(), 1u);
    const core::Rect whole = entry == 1 ? core::Rect{0, 0, t.sheet.width_pt, t.sheet.height_pt}
                                        : core::Rect{55 * mm, 76.5 * mm, 210 * mm, 297 * mm};
    EXPECT_NEAR(t.master_front.cells[0].rect_pt.x, whole.x, 1e-9) << entry;
    EXPECT_NEAR(t.master_front.cells[0].rect_pt.y, whole.y, 1e-9) << entry;
    EXPECT_NEAR(t.master_front.cells[0].rect_pt.w, whole.w, 1e-9) << entry;
    EXPECT_NEAR(t.master_front.cells[0].rect_pt.h, whole.h, 1e-9) << entry;
    const auto& marks = t.master_front.marks;
    EXPECT_FALSE(marks.cut.corner_marks || marks.cut.full_sheet_lines || marks.fold || marks.registration ||
                 marks.slug);
  }

  // The sheets, stored short side first.
  for (auto [entry, w, h] : {std::tuple{5, 612.0000000000001, 792.0},
                             {31, 792.0, 1224.0000000000002},
                             {8, 932.5984251968505, 1369.1338582677167},
                             {22, 419.52755905511816, 595.2755905511812},
                             {9, 637.7952755905512, 907.0866141732284},
                             {21, 841.8897637795277, 1190.5511811023623}}) {
    EXPECT_EQ(all[entry - 1].sheet.width_pt, w) << entry;
    EXPECT_EQ(all[entry - 1].sheet.height_pt, h) << entry;
  }
}

}  // namespace
}  // namespace folv::templates
