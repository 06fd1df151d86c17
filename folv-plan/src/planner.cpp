#include "folv/plan/planner.hpp"

#include <variant>

#include "folv/core/job.hpp"
#include "cover_spine.hpp"
#include "page_range_planner.hpp"
#include "plan_decorators.hpp"
#include "plan_notices.hpp"
#include "planner_booklet.hpp"
#include "planner_cut_stack.hpp"
#include "planner_gang_run.hpp"
#include "planner_nup.hpp"
#include "planner_spiral.hpp"
#include "planner_step_repeat.hpp"
#include "planner_work_turn.hpp"

namespace folv::plan {

namespace {

namespace imp = core::imposition;

// The planner of each imposition kind: one case a kind, so that a new kind does not compile
// until it has a planner.
struct KindPlanner {
  std::unique_ptr<Planner> operator()(const imp::NUp&) const { return std::make_unique<NUpPlanner>(); }
  std::unique_ptr<Planner> operator()(const imp::StepRepeat&) const { return std::make_unique<StepRepeatPlanner>(); }
  std::unique_ptr<Planner> operator()(const imp::CutStack&) const { return std::make_unique<CutStackPlanner>(); }
  std::unique_ptr<Planner> operator()(const imp::Booklet&) const { return std::make_unique<BookletPlanner>(); }
  std::unique_ptr<Planner> operator()(const imp::GangRun&) const { return std::make_unique<GangRunPlanner>(); }
  std::unique_ptr<Planner> operator()(const imp::WorkTurn&) const { return std::make_unique<WorkTurnPlanner>(); }
  std::unique_ptr<Planner> operator()(const imp::WorkTumble&) const { return std::make_unique<WorkTumblePlanner>(); }
};

// The base planner, by binding first and imposition kind second: one case a binding, so
// that a new binding does not compile until it says which planner lays out its sheets.
struct BindingPlanner {
  const core::Job& job;
  std::unique_ptr<Planner> operator()(const core::binding::None&) const {
    return std::visit(KindPlanner{}, job.imposition.kind);
  }
  std::unique_ptr<Planner> operator()(const core::binding::SaddleStitch&) const {
    return std::visit(KindPlanner{}, job.imposition.kind);
  }
  std::unique_ptr<Planner> operator()(const core::binding::PerfectBound&) const {
    return std::make_unique<PerfectBoundPlanner>();
  }
  std::unique_ptr<Planner> operator()(const core::binding::SectionSewing&) const {
    return std::make_unique<SectionSewingPlanner>();
  }
  std::unique_ptr<Planner> operator()(const core::binding::SpiralWireO&) const {
    return std::make_unique<SpiralWireOPlanner>(8.0f, job.binding_axis == core::BindingAxis::Horizontal);
  }
};

std::unique_ptr<Planner> base_planner(const core::Job& job) { return std::visit(BindingPlanner{job}, job.binding); }

}  // namespace

std::unique_ptr<Planner> make_planner(const core::Job& job) {
  std::unique_ptr<Planner> chain = base_planner(job);
  chain = std::make_unique<HiddenCellsPlanner>(std::move(chain));
  chain = std::make_unique<AutoOrientationPlanner>(std::make_unique<GeometryCheckPlanner>(std::move(chain)));
  chain = std::make_unique<PageRangePlanner>(std::move(chain));
  chain = std::make_unique<CoverPlanner>(std::move(chain));
  return std::make_unique<NoticesPlanner>(std::move(chain));
}

}  // namespace folv::plan
