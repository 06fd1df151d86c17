/*
 * Pins the exact JSON text written for a SheetMarks record holding one layer of each kind listed
 * and every item shape used here: line, circle, patch and text. Layers keep their given order, and
 * a layer without marks is still written, with an empty items list.
 */
#include "folv/plan/sheet_marks.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace folv::plan {
namespace {

TEST(SheetMarks, GoldenText) {
  const core::Ulid spot = core::Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV").value();
  SheetMarks marks{{
      {MarkLayerKind::CutLines,
       {mark_item::Line{0, 10, 500, 10, 0.25, core::mark_color::Registration{}, std::nullopt},
        mark_item::Line{250, 0, 250, 700, 0.5, core::mark_color::CmykBlack{}, std::array{4.0, 4.0}}}},
      {MarkLayerKind::CutCorners, {}},
      {MarkLayerKind::Fold, {}},
      {MarkLayerKind::Registration, {mark_item::Circle{10, 350, 5, 0.25, core::mark_color::Spot{spot}}}},
      {MarkLayerKind::ColorBars, {mark_item::Patch{{5, 5, 10, 10}, {1, 0, 0.5, 0}}}},
      {MarkLayerKind::Slug,
       {mark_item::Text{20, 4, "Sheet 1 of 2", 6, core::mark_color::CmykBlack{},
                        std::numeric_limits<double>::quiet_NaN()}}},
      {MarkLayerKind::Manual, {}},
  }};
  // The adjacent literals join into one string, so key order, spacing and number format (10 as
  // 10.0) all count. A missing dash and a NaN rotation both come out as null, a plain colour as
  // its name, and a spot colour as an object holding its id.
  EXPECT_EQ(
      core::to_json_text(marks),
      R"({"layers":[)"
      R"({"kind":"CutLines","items":[)"
      R"({"Line":{"x0":0.0,"y0":10.0,"x1":500.0,"y1":10.0,"weight_pt":0.25,"color":"Registration","dash":null}},)"
      R"({"Line":{"x0":250.0,"y0":0.0,"x1":250.0,"y1":700.0,"weight_pt":0.5,"color":"CmykBlack","dash":[4.0,4.0]}}]},)"
      R"({"kind":"CutCorners","items":[]},{"kind":"Fold","items":[]},)"
      R"({"kind":"Registration","items":[{"Circle":{"cx":10.0,"cy":350.0,"r":5.0,"weight_pt":0.25,"color":{"Spot":"01ARZ3NDEKTSV4RRFFQ69G5FAV"}}}]},)"
      R"({"kind":"ColorBars","items":[{"Patch":{"rect":{"x":5.0,"y":5.0,"w":10.0,"h":10.0},"cmyk":[1.0,0.0,0.5,0.0]}}]},)"
      R"({"kind":"Slug","items":[{"Text":{"x":20.0,"y":4.0,"text":"Sheet 1 of 2","font_size_pt":6.0,"color":"CmykBlack","rotation_deg":null}}]},)"
      R"({"kind":"Manual","items":[]}]})");
}

}  // namespace
}  // namespace folv::plan
