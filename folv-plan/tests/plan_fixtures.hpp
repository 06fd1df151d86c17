// Small jobs for the planner tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "folv/core/job.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan::testing {

inline core::InputId id_of(std::uint64_t n) { return core::Ulid{0, n}; }

inline core::Input input(std::uint64_t id, std::uint32_t pages, double w = 100, double h = 100,
                         std::string filename = {}) {
  core::Input in;
  in.id = id_of(id);
  in.filename = filename.empty() ? "in" + std::to_string(id) + ".pdf" : filename;
  in.pages = pages;
  in.page_size_pt = {w, h};
  return in;
}

// A cols × rows n-up job on a 400 × 400 sheet without margins or gutters, one 100 × 100
// slot per cell for a 4 × 4 grid.
inline core::Job nup_job(std::uint32_t cols, std::uint32_t rows, std::vector<core::Input> inputs) {
  core::Job job;
  job.sheet.width_pt = 400;
  job.sheet.height_pt = 400;
  job.orientation = core::Orientation::Portrait;
  job.imposition.kind = core::imposition::NUp{cols, rows};
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.inputs = std::move(inputs);
  return job;
}

// The pages a side shows: "input:page" per cell, "-" for a blank.
inline std::vector<std::string> shown(const std::vector<PlacedCell>& side) {
  std::vector<std::string> out;
  for (const auto& cell : side)
    out.push_back(cell.source ? std::to_string(cell.source->input.lo) + ":" + std::to_string(cell.source->page) : "-");
  return out;
}

}  // namespace folv::plan::testing

#include <functional>
#include <memory>

#include "folv/plan/planner.hpp"

namespace folv::plan::testing {

// A planner that answers with a function of the job it is given.
class FakePlanner final : public Planner {
 public:
  using Answer = std::function<std::expected<Plan, core::CoreError>(const core::Job&)>;
  explicit FakePlanner(Answer answer) : answer_(std::move(answer)) {}
  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override { return answer_(job); }

 private:
  Answer answer_;
};

inline std::unique_ptr<Planner> fake(FakePlanner::Answer answer) {
  return std::make_unique<FakePlanner>(std::move(answer));
}

}  // namespace folv::plan::testing
