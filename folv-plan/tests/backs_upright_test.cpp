// Every kind of job, bound every way and turned either way on a sheet of either
// orientation: each back reads upright once the sheet is folded or bound and the leaf
// turned as a reader turns it, or the plan warns that it would not (the export refuses
// such a plan with the warning's text). The reading follows the paper: the back behind a
// front page is found by turning the sheet over, and the leaf is turned as the kinds'
// table says a reader turns it: about its fold, about the bound edge of a spiral leaf, or,
// loose, about its page's own vertical axis. The planners must also agree with the table
// on which jobs fold and which turn suits them.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "folv/core/record.hpp"
#include "folv/plan/job_kinds.hpp"
#include "folv/plan/planner.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::id_of;
using testing::input;

struct Vec {
  double x = 0;
  double y = 0;
};

// The direction of the axis `v` mostly runs along, as a unit vector on the sheet's axes.
Vec axis_of(Vec v) {
  if (std::abs(v.x) >= std::abs(v.y)) return {v.x > 0 ? 1.0 : -1.0, 0};
  return {0, v.y > 0 ? 1.0 : -1.0};
}

Vec up_of(const Transform& t) { return axis_of({t.c, t.d}); }
Vec right_of(const Transform& t) { return axis_of({t.a, t.b}); }

core::Rect centre_of(const core::Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2, 0, 0}; }

bool about_vertical(core::Size sheet, core::Duplex edge) {
  return (sheet.w <= sheet.h) != (edge == core::Duplex::ShortEdge);
}

// The back cell behind `front` once the sheet is turned over on `edge`.
const PlacedCell* behind(const PlannedSheet& sheet, const PlacedCell& front, core::Size size, core::Duplex edge) {
  const core::Rect c = centre_of(front.trim_rect_pt);
  const bool vertical = about_vertical(size, edge);
  const double bx = vertical ? size.w - c.x : c.x;
  const double by = vertical ? c.y : size.h - c.y;
  for (const PlacedCell& cell : sheet.back) {
    const core::Rect b = centre_of(cell.trim_rect_pt);
    if (std::abs(b.x - bx) < 1e-3 && std::abs(b.y - by) < 1e-3) return &cell;
  }
  return nullptr;
}

// Whether the reader turns the leaf holding `front` about the sheet's vertical axis.
bool leaf_turns_about_vertical(LeafTurn turn, const core::Job& job, const PlannedSheet& sheet,
                               const PlacedCell& front) {
  switch (turn) {
    case LeafTurn::AboutPageVertical: return up_of(front.transform).x == 0;
    case LeafTurn::AboutBoundEdge: return job.binding_axis != core::BindingAxis::Horizontal;
    case LeafTurn::AboutFold: {
      // The two pages of a folded side lie beside each other across a vertical fold, or one
      // above the other across a horizontal one.
      const core::Rect a = centre_of(sheet.front.front().trim_rect_pt);
      const core::Rect b = centre_of(sheet.front.back().trim_rect_pt);
      return std::abs(a.x - b.x) > std::abs(a.y - b.y);
    }
  }
  return true;
}

// Why the back of `front` does not read upright, or empty.
std::string back_fault(LeafTurn turn, const core::Job& job, const PlannedSheet& sheet, const PlacedCell& front,
                       core::Size size) {
  const PlacedCell* back = behind(sheet, front, size, *job.duplex);
  if (!back) return "no back cell behind it";
  // Seen from the reader, the back is turned by the sheet's turn and by the leaf's: the two
  // mirrors keep it as printed when they are about the same axis, else turn it half round.
  const double s = about_vertical(size, *job.duplex) == leaf_turns_about_vertical(turn, job, sheet, front) ? 1 : -1;
  const Vec up = up_of(back->transform), right = right_of(back->transform);
  const Vec want_up = up_of(front.transform), want_right = right_of(front.transform);
  if (s * up.x != want_up.x || s * up.y != want_up.y) return "the back stands on its head";
  if (s * right.x != want_right.x || s * right.y != want_right.y) return "the back is mirrored";
  return {};
}

core::ImpositionKind kinds[] = {
    core::imposition::NUp{2, 2},
    core::imposition::StepRepeat{2, 2, 1},
    core::imposition::CutStack{2, 2},
    core::imposition::Booklet{},
    core::imposition::GangRun{{core::GangLane{id_of(1), 3}}},
    core::imposition::WorkTurn{},
    core::imposition::WorkTumble{},
};
static_assert(std::size(kinds) == std::variant_size_v<core::ImpositionKind>, "every imposition kind is tried");

core::Binding bindings[] = {core::binding::None{}, core::binding::SaddleStitch{}, core::binding::PerfectBound{8},
                            core::binding::SectionSewing{8}, core::binding::SpiralWireO{}};
static_assert(std::size(bindings) == std::variant_size_v<core::Binding>, "every binding is tried");

TEST(BacksUpright, EveryKindBindingTurnAndOrientation) {
  int planned = 0, warned = 0;
  for (const core::ImpositionKind& kind : kinds) {
    for (const core::Binding& binding : bindings) {
      for (const core::Duplex edge : {core::Duplex::LongEdge, core::Duplex::ShortEdge}) {
        for (const core::Orientation orientation :
             {core::Orientation::Portrait, core::Orientation::Landscape, core::Orientation::Auto}) {
          for (const core::BindingAxis axis : {core::BindingAxis::Vertical, core::BindingAxis::Horizontal}) {
            core::Job job;
            job.sheet.width_pt = 400;
            job.sheet.height_pt = 600;
            job.margins = {7, 11, 13, 5};
            job.gutter = {6, 4};
            job.orientation = orientation;
            job.duplex = edge;
            job.binding = binding;
            job.binding_axis = axis;
            job.imposition.kind = kind;
            job.imposition.overflow = core::OverflowPolicy::PadBlanks;
            job.inputs = {input(1, 16, 100, 140)};
            const std::string what =
                fmt::format("{} bound {}, {} on {}, spine {}", core::debug_text(kind), core::debug_text(binding),
                            core::debug_text(edge), core::debug_text(orientation), core::debug_text(axis));
            auto plan = make_planner(job)->plan(job);
            // The table says how the reader turns the leaves and which turn suits them; the
            // planners must agree with it.
            const JobNeeds needs = job_needs(job);
            // Work and turn and work and tumble print both sides from one plate, each sheet
            // turned on its own axis: they refuse a duplex turn.
            if (needs.turn == TurnFit::None) {
              ASSERT_FALSE(plan) << what;
              EXPECT_THAT(plan.error().message(), ::testing::HasSubstr("turn Duplex off")) << what;
              continue;
            }
            ASSERT_TRUE(plan) << what << ": " << plan.error().message();
            ++planned;
            for (const PlannedSheet& sheet : plan->sheets) {
              // Folded sheets are folded along the plan's fold lines, and only they.
              EXPECT_EQ(!sheet.folds_front.empty(), needs.folds) << what << ", sheet " << sheet.index;
              if (sheet.back.empty()) continue;
              const bool warned_here = std::ranges::any_of(plan->warnings, [&](const PlanWarning& w) {
                const auto* upside_down = std::get_if<plan_warning::BacksUpsideDown>(&w);
                return upside_down && upside_down->sheet == sheet.index;
              });
              if (warned_here) {
                // Only a product whose backs suit one turn warns of the other.
                EXPECT_EQ(needs.turn, TurnFit::OneTurn) << what;
                ++warned;
                continue;
              }
              for (const PlacedCell& front : sheet.front) {
                if (!front.source) continue;
                const std::string fault = back_fault(needs.leaf_turn, job, sheet, front, plan->sheet_size_pt);
                EXPECT_EQ(fault, "") << what << ", sheet " << sheet.index << " page " << front.source->page;
              }
            }
          }
        }
      }
    }
  }
  // Every kind but the two one-plate ones, with a flat binding.
  EXPECT_EQ(planned, (7 * 5 - 2 * 2) * 2 * 3 * 2);
  // The folded kinds warn where a hand-picked turn stands their backs on their heads.
  EXPECT_GT(warned, 0);
}

}  // namespace
}  // namespace folv::plan
