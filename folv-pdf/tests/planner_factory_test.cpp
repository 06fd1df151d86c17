/*
 * Checks which plan a job gets for its binding and imposition kind, by passing the same job to
 * make_planner and then to plan. The tests vary one eight-page job and read sheet and cell counts,
 * pages used, the punched edge and the cover. The last one combines a cover, a hidden cell and a
 * paper thickness, where the order of the planning steps shows in the result.
 */
#include <gtest/gtest.h>

#include "folv/pdf/planner.hpp"
#include "plan_fixtures.hpp"

namespace folv::pdf {
namespace {

using testing::id_of;
using testing::input;

// Eight pages of 100 × 140 on a portrait 400 × 600 sheet.
core::Job any_job(core::Binding binding, core::ImpositionKind kind) {
  core::Job job;
  job.sheet.width_pt = 400;
  job.sheet.height_pt = 600;
  job.orientation = core::Orientation::Portrait;
  job.binding = binding;
  job.binding_axis = core::BindingAxis::Vertical;
  job.imposition.kind = std::move(kind);
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.inputs = {input(1, 8, 100, 140)};
  return job;
}

TEST(PlannerFactory, EveryKindAndBindingIsPlanned) {
  struct Case {
    core::Binding binding;
    core::ImpositionKind kind;
    bool duplex;
    std::size_t sheets, front, back;
    std::uint32_t used;
  };
  namespace b = core::binding;
  namespace k = core::imposition;
  // `used` counts source pages, not cells: the step and repeat row fills 3 + 3 cells from 1 page.
  // Saddle stitch leaves the choice to the kind in these rows, while the last three bindings
  // override it. NUp 2 by 2 without a binding puts 4 of the 8 pages on one side of a sheet, but
  // under PerfectBound{4} the same kind gives sheets of 2 + 2.
  for (const Case& c : {
           Case{b::None{}, k::NUp{2, 2}, false, 2, 4, 0, 8},
           Case{b::SaddleStitch{}, k::StepRepeat{3, 1, 2}, true, 1, 3, 3, 1},
           Case{b::None{}, k::CutStack{2, 1}, false, 4, 2, 0, 8},
           Case{b::None{}, k::Booklet{}, true, 2, 2, 2, 8},
           Case{b::SaddleStitch{}, k::GangRun{{{id_of(1), 3}}}, false, 1, 4, 0, 3},
           Case{b::SaddleStitch{}, k::WorkTurn{}, false, 4, 2, 0, 8},
           Case{b::None{}, k::WorkTumble{}, false, 4, 2, 0, 8},
           // The binding chooses whatever the kind.
           Case{b::PerfectBound{4}, k::NUp{2, 2}, true, 2, 2, 2, 8},
           Case{b::SectionSewing{8}, k::WorkTurn{}, true, 2, 2, 2, 8},
           Case{b::SpiralWireO{}, k::Booklet{}, false, 8, 1, 0, 8},
       }) {
    auto job = any_job(c.binding, c.kind);
    if (c.duplex) job.duplex = core::Duplex::LongEdge;
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << core::debug_text(c.binding) << " " << core::debug_text(c.kind) << ": " << p.error().message();
    EXPECT_EQ(p->sheets.size(), c.sheets) << core::debug_text(c.kind);
    EXPECT_EQ(p->sheets[0].front.size(), c.front) << core::debug_text(c.kind);
    EXPECT_EQ(p->sheets[0].back.size(), c.back) << core::debug_text(c.kind);
    EXPECT_EQ(p->total_pages_used, c.used) << core::debug_text(c.kind);
    EXPECT_EQ(p->spiral_binding_edge.has_value(), std::holds_alternative<b::SpiralWireO>(c.binding));
  }
}

TEST(PlannerFactory, SpiralEdgeFollowsTheBindingAxis) {
  for (auto [axis, edge] : {std::pair{core::BindingAxis::Horizontal, BindingEdge::Top},
                            std::pair{core::BindingAxis::Vertical, BindingEdge::Left},
                            std::pair{core::BindingAxis::Auto, BindingEdge::Left}}) {
    auto job = any_job(core::binding::SpiralWireO{}, core::imposition::NUp{1, 1});
    job.binding_axis = axis;
    job.inputs = {input(1, 2, 200, 100), input(2, 2, 200, 100)};  // landscape pages do not move the edge
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->spiral_binding_edge, edge);
    EXPECT_EQ(p->spiral_punch_margin_mm, 8.0f);
  }
}

TEST(PlannerFactory, CoverIsTakenOffOutsideTheRestOfTheChain) {
  auto job = any_job(core::binding::PerfectBound{8}, core::imposition::NUp{1, 1});
  job.duplex = core::Duplex::LongEdge;
  // Two pages of 200 by 600 fill the 400 by 600 sheet side by side. The range keeps pages 2 to 9
  // and the cover takes the outer two, 2 and 9, which leaves 6 for the body and 2 blanks to fill
  // the signature.
  job.inputs = {input(1, 10, 200, 600)};
  job.imposition.page_range = "2-9";
  job.cover.source = core::CoverSource::MainInput;
  job.creep.paper_thickness_mm = 0.1;
  job.master_front.cells.resize(1);
  job.master_front.cells[0].rotation_deg = -1;
  job.master_front.cells[0].hidden = true;
  auto p = make_planner(job)->plan(job);
  ASSERT_TRUE(p) << p.error().message();
  // The body is pages 3 to 8 of the range, padded to one signature of 8.
  ASSERT_EQ(p->sheets.size(), 2u);
  EXPECT_EQ(testing::shown(p->sheets[0].front), (std::vector<std::string>{"-", "1:3"}));
  EXPECT_EQ(testing::shown(p->sheets[1].back), (std::vector<std::string>{"-", "1:6"}));  // cell 0 hidden
  EXPECT_TRUE(p->sheets[0].front[0].hidden);
  ASSERT_TRUE(p->cover);
  EXPECT_EQ(p->cover->body_pages, 8u);
  // The blanks count towards the spine: 8 body pages are 4 leaves of 0.1 mm, the second term,
  // where the 6 real pages would make 3.
  EXPECT_DOUBLE_EQ(p->cover->spine_mm, 2 * 0.2 + 0.1 * 4);
  // The hidden-cell step never sees the cover sheet.
  EXPECT_EQ(testing::shown(p->cover->sheet.front), (std::vector<std::string>{"1:9", "1:2"}));
  EXPECT_FALSE(p->cover->sheet.front[0].hidden);
}

}  // namespace
}  // namespace folv::pdf
