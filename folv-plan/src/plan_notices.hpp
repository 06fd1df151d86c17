// The plan's notices (plan.hpp): what of the job will not print as it was laid out, or was
// changed to fit, found on the finished plan. The outermost planner of the chain.
#pragma once

#include <cstdint>
#include <memory>

#include "folv/plan/planner.hpp"

namespace folv::plan {

// What one saddle stitch holds: folded sheets, and the thickness of the folded booklet.
inline constexpr std::uint32_t kSaddleStitchMaxSheets = 25;
inline constexpr double kSaddleStitchMaxThicknessMm = 5.0;

// Adds to `plan` one notice for each data-merge field, barcode or manual mark that lies
// across a trim edge or outside its cell (or every cell), with the first sheet where it
// does and the cell; one for pages that their cells clip, by the most any is cut; one for
// pages the planner turned; one for pages placed at a scale other than 100 % or at more
// than one scale; and one for a saddle stitch beyond what it holds.
void add_plan_notices(const core::Job& job, Plan& plan);

class NoticesPlanner final : public Planner {
 public:
  explicit NoticesPlanner(std::unique_ptr<Planner> inner) : inner_(std::move(inner)) {}
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;

 private:
  std::unique_ptr<Planner> inner_;
};

}  // namespace folv::plan
