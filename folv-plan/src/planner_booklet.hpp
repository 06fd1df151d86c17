// Folded sections: a saddle-stitched booklet holding every page, and the signatures of
// perfect-bound and section-sewn books, each planned as a booklet of its own. One or two
// pages left over can go to a half-form sheet instead of being padded.
#pragma once

#include <cstdint>
#include <string_view>

#include "folv/plan/planner.hpp"

namespace folv::plan {

class BookletPlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

// The pages cut into consecutive signatures of `signature_pages` pages; `label` names the
// binding in messages.
std::expected<Plan, core::CoreError> plan_signatures(const core::Job& job, std::uint32_t signature_pages,
                                                     std::string_view label);

class PerfectBoundPlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

class SectionSewingPlanner final : public Planner {
 public:
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;
};

}  // namespace folv::plan
