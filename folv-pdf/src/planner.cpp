/*
 * Builds the chain of planners that answers one job. The job's binding, or else its imposition
 * kind, chooses the base planner, and the decorators are then wrapped around it one by one. No
 * planning happens here: a job whose base planner is unavailable still gets a full chain, and the
 * refusal comes as an error from the base planner's plan().
 */
#include "folv/pdf/planner.hpp"

#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "folv/pdf/page_range_planner.hpp"
#include "folv/pdf/plan_decorators.hpp"
#include "folv/pdf/planner_nup.hpp"

namespace folv::pdf {

namespace {

// Stands in for a base planner this build does not have yet; refuses every job.
class UnavailablePlanner final : public Planner {
 public:
  explicit UnavailablePlanner(std::string_view name) : name_(name) {}
  std::expected<Plan, core::CoreError> plan(const core::Job&) const override {
    return std::unexpected(core::CoreError::planner(fmt::format("{} is not available yet", name_)));
  }

 private:
  // A view, not a copy: the text must outlive the planner, as the string literals passed in this
  // file do.
  std::string_view name_;
};

std::unique_ptr<Planner> unavailable(std::string_view name) { return std::make_unique<UnavailablePlanner>(name); }

// The base planner, by binding first and imposition kind second.
std::unique_ptr<Planner> base_planner(const core::Job& job) {
  // These bindings win over the imposition: a perfect-bound job with an NUp kind is refused and
  // never reaches NUpPlanner.
  if (std::holds_alternative<core::binding::PerfectBound>(job.binding)) return unavailable("PerfectBoundPlanner");
  if (std::holds_alternative<core::binding::SectionSewing>(job.binding)) return unavailable("SectionSewingPlanner");
  if (std::holds_alternative<core::binding::SpiralWireO>(job.binding)) return unavailable("SpiralWireOPlanner");
  return std::visit(
      [](const auto& kind) -> std::unique_ptr<Planner> {
        using K = std::decay_t<decltype(kind)>;
        namespace imp = core::imposition;
        // The last else takes whatever kind is left, so a kind added to the variant needs a branch
        // of its own before it.
        if constexpr (std::is_same_v<K, imp::NUp>) return std::make_unique<NUpPlanner>();
        else if constexpr (std::is_same_v<K, imp::StepRepeat>) return unavailable("StepRepeatPlanner");
        else if constexpr (std::is_same_v<K, imp::CutStack>) return unavailable("CutStackPlanner");
        else if constexpr (std::is_same_v<K, imp::Booklet>) return unavailable("BookletPlanner");
        else if constexpr (std::is_same_v<K, imp::GangRun>) return unavailable("GangRunPlanner");
        else if constexpr (std::is_same_v<K, imp::WorkTurn>) return unavailable("WorkTurnPlanner");
        else return unavailable("WorkTumblePlanner");
      },
      job.imposition.kind);
}

}  // namespace

// Each wrapper takes ownership of the chain so far, so the last one, PageRangePlanner, is the one
// the caller enters.
std::unique_ptr<Planner> make_planner(const core::Job& job) {
  std::unique_ptr<Planner> chain = base_planner(job);
  chain = std::make_unique<HiddenCellsPlanner>(std::move(chain));
  chain = std::make_unique<GeometryCheckPlanner>(std::move(chain));
  chain = std::make_unique<AutoOrientationPlanner>(std::move(chain));
  return std::make_unique<PageRangePlanner>(std::move(chain));
}

}  // namespace folv::pdf
