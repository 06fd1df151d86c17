// The cover of a perfect-bound book: the cover pages are taken out of the job, the rest
// (the body) is planned by the inner chain, and a flat cover sheet is added with the back
// panel, the spine sized from the body and the front panel side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/core/id.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/plan/planner.hpp"

namespace folv::plan {

// The selected pages (from 1) of each input, by identifier.
using PageSelections = std::unordered_map<core::InputId, std::vector<std::uint32_t>>;

// A copy of the job with only the inputs that still have selected pages, each restricted
// to them by a page range of its own.
core::Job restrict_job_pages(const core::Job& job, const PageSelections& selections);

// The spine in millimetres: twice the cover stock plus the body's leaves, each leaf
// carrying two pages.
double spine_width_mm(double cover_thickness_mm, double paper_thickness_mm, std::uint32_t body_pages);

class CoverPlanner final : public Planner {
 public:
  explicit CoverPlanner(std::unique_ptr<Planner> inner) : inner_(std::move(inner)) {}

  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;

 private:
  std::unique_ptr<Planner> inner_;
};

}  // namespace folv::plan
