// Templates for the tests: one that exercises every kind of value the form has.
#pragma once

#include <folv/core/marks.hpp>

#include "folv/templates/template.hpp"

namespace folv::templates::testing {

inline Template rich_template() {
  using namespace core;
  Template t;
  t.meta.id = *Uuid::parse("0f2b6c1e-8a3d-4e5f-9a7b-1c2d3e4f5a6b");
  t.meta.name = "Rich \"one\"\t\\ é";
  t.meta.category = "Tests";
  t.meta.tags = {"a", "b"};
  t.meta.description = "described";
  t.sheet = SheetDef{.id = *Ulid::parse("01HZX3V8Q5M2N4P6R8S0T2V4W6"),
                     .library = SheetLibrary::Sra,
                     .name = "SRA3",
                     .width_pt = 907.0866141732284,
                     .height_pt = 1275.5905511811025,
                     .printable_margins_pt = {1, 2, 3, 4},
                     .notes = "n"};
  t.orientation = Orientation::Landscape;
  t.margins = {10, 11, 12, 13.5};
  t.gutter = {0.00001, 1e16};
  t.bleed.mode = BleedMode::PerSide;
  t.bleed.manual = {1, 2, 3, 4};
  t.duplex = Duplex::ShortEdge;
  t.binding = binding::PerfectBound{16};
  t.creep = CreepConfig{.method = CreepMethod::Move, .paper_thickness_mm = 0.1, .manual_total_override_mm = 2.5};
  t.imposition = ImpositionConfig{imposition::GangRun{{{*Ulid::parse("01HZX3V8Q5M2N4P6R8S0T2V4W7"), 3}}},
                                  OverflowPolicy::CyclePages, "1-4"};
  CellDef cell{.index = 0, .rect_pt = {1, 2, 3, 4}, .rotation_deg = -1};
  cell.source = CellSource{*Ulid::parse("01HZX3V8Q5M2N4P6R8S0T2V4W7"), 2};
  cell.content_scale_pct = 95.5;
  t.master_front.cells = {cell};
  t.master_front.marks.cut.corner_marks =
      MarkStyle{5, 0.25, 2, mark_color::Spot{*Ulid::parse("01HZX3V8Q5M2N4P6R8S0T2V4W8")}, MarkLineStyle::CrossPlus};
  t.master_front.marks.color_bars = {ColorBarConfig{ColorBarPreset::SolidSwatches, SheetEdge::Left, 4, true}};
  t.master_front.marks.slug = SlugConfig{.fields = {slug_field::JobName{}, slug_field::DateTime{"%Y"}}};
  t.back_is_derived = false;
  t.color.tac_limit_pct = 300;
  t.vdp_skeleton = VdpSkeleton{placeholder_syntax::Custom{"[[", "]]", std::nullopt}, {"name"}, {}};
  t.half_form = HalfForm::WorkTumble;
  t.cover.separate_input = *Ulid::parse("01HZX3V8Q5M2N4P6R8S0T2V4W9");
  t.target_sheets = 7;
  return t;
}

}  // namespace folv::templates::testing
