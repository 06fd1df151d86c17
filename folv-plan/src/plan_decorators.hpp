// The decorators next to the base planner, from the outside in: automatic orientation,
// the geometry check and hidden cells. Each owns its inner planner.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/plan/planner.hpp"

namespace folv::plan {

// Blanks the cells whose master cell is hidden: no source, hidden set, zero bleed; then
// keeps every cell's bleed off its neighbours' trims (limit_bleed_to_neighbours).
class HiddenCellsPlanner final : public Planner {
 public:
  explicit HiddenCellsPlanner(std::unique_ptr<Planner> inner) : inner_(std::move(inner)) {}
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;

 private:
  std::unique_ptr<Planner> inner_;
};

// A planner's failure with how much the refused plan cut off its pages (0 when it did not).
struct Refusal {
  core::CoreError error;
  double cut_pt = 0;
};

// Refuses a plan whose geometry check finds errors; where the pages cut off are placed
// larger than their cells fit them, the refusal names the Cell scale that fits them.
class GeometryCheckPlanner final : public Planner {
 public:
  explicit GeometryCheckPlanner(std::unique_ptr<Planner> inner) : inner_(std::move(inner)) {}
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
  // The plan, or its refusal with the most the sheet's edges or neighbours cut off a page.
  std::expected<Plan, Refusal> checked_plan(const core::Job& job) const;

 private:
  std::unique_ptr<Planner> inner_;
};

// Turns the sheet to the job's orientation; with Auto plans both ways and keeps the better
// plan (`preferred`), portrait winning ties. Over a geometry check, when both ways are
// refused for pages cut off, it tells the way that cuts least; over another planner, the
// portrait refusal.
class AutoOrientationPlanner final : public Planner {
 public:
  explicit AutoOrientationPlanner(std::unique_ptr<Planner> inner) : inner_(std::move(inner)) {}
  explicit AutoOrientationPlanner(std::unique_ptr<GeometryCheckPlanner> checked);
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;

 private:
  std::expected<Plan, Refusal> turned(const core::Job& job, core::Orientation orientation) const;

  const GeometryCheckPlanner* checked_ = nullptr;  // inner_, when it is the geometry check
  std::unique_ptr<Planner> inner_;
};

// The inner planner's plan of a copy of the job whose sheet is turned to `orientation`
// (Portrait or Landscape); a square sheet is never turned, nor are the margins.
std::expected<Plan, core::CoreError> plan_with_orientation(const Planner& inner, const core::Job& job,
                                                           core::Orientation orientation);

struct PlanScore {
  // Placed cells that show a page and are not hidden.
  std::uint64_t count = 0;
  // The share of the printed sheet area those pages cover.
  double coverage = 0;
  // Whether the job's turn stands the backs of folded sheets on their heads.
  bool backs_upside_down = false;
  // How far the bleed of some printed page reaches past the sheet's edges, where it is cut.
  double bleed_cut_pt = 0;
  // Whether the printer's marks of the first sheet fit beside its pages.
  bool marks_fit = true;
};

// The score of a plan of `job`.
std::expected<PlanScore, core::CoreError> score_plan(const Plan& plan, const core::Job& job);

// Whether a plan scored `a` is better than one scored `b`: backs that fold upright, then
// more pages placed, then the whole bleed printed, then every mark fitting, then more of the
// sheet covered. Neither is better on a tie.
bool preferred(const PlanScore& a, const PlanScore& b);

}  // namespace folv::plan
