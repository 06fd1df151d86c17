// What the plan reply tells of a plan, gathered one sheet at a time: a plan made as it
// is walked (a data merge's expansion over its records) is summed up without being
// held, and the reply's size grows neither with the cells nor with the warnings.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "folv/core/record.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

// The sheets one kind of warning concerns: how many, and the first runs of them.
class WarningSheets {
 public:
  // At most this many runs are kept; the count goes on.
  static constexpr std::size_t kRuns = 8;

  // Sheets come in ascending order; a repeat of the last one is not counted again.
  void add(std::uint32_t sheet);

  std::uint64_t count() const { return count_; }
  // [first, last] of consecutive sheets, ascending.
  const std::vector<std::array<std::uint32_t, 2>>& runs() const { return runs_; }

 private:
  std::uint64_t count_ = 0;
  std::optional<std::uint32_t> last_;
  std::vector<std::array<std::uint32_t, 2>> runs_;
};

class PlanSummary {
 public:
  // The plan's counts, sizes, cover and block; its sheets and warnings are added apart.
  explicit PlanSummary(const Plan& header);
  // Every sheet and warning of `plan` added.
  static PlanSummary of(const Plan& plan);

  // The next sheet in plan order, with its marks; the first is kept whole.
  void add_sheet(const PlannedSheet& sheet);
  // One warning; each kind's sheets are added in ascending order.
  void add_warning(const PlanWarning& warning);
  // Warnings in any order.
  void add_warnings(std::span<const PlanWarning> warnings);

 private:
  friend struct core::Codec<PlanSummary>;

  // One bit per page of each input: distinct pages are counted without a set of
  // millions of entries.
  void add_placed(const PlacedCell& cell);

  Plan header_;
  std::uint64_t sheets_ = 0;
  // Runs of consecutive sheets, by position from 1, whose back holds cells.
  std::vector<std::array<std::uint64_t, 2>> two_sided_;
  std::optional<PlannedSheet> first_;
  std::uint64_t placed_ = 0;
  std::uint64_t sources_ = 0;
  std::map<core::InputId, std::vector<bool>> seen_;
  double min_scale_ = std::numeric_limits<double>::infinity();
  double max_scale_ = -std::numeric_limits<double>::infinity();
  // By the index of the warning's kind in PlanWarning.
  std::array<WarningSheets, std::variant_size_v<PlanWarning>> warnings_;
};

}  // namespace folv::plan

namespace folv::core {

// The plan reply, written by hand: the number of sheets, the runs of sheets that have a
// back ("two_sided_sheets": [[first, last], …], positions from 1), the first sheet in
// full (the cells that the fields of a step-and-repeat merge are placed on), the number
// of placed pages and of the distinct source pages they show, the range of their scales
// ("scale": {"min", "max"} of hypot(a, b), null without placed pages), then the plan's
// own counts and sizes, the warnings, the cover and the block. Each kind of warning is
// one entry, the planner's kinds before the marks': {"EmptyBackSide": {"sheet_count": n,
// "runs": [[first, last], …]}} with the number of sheets it concerns and the first runs
// of them (at most WarningSheets::kRuns); the plan's notices follow, each its kind with its
// fields: {"AcrossTrim": {"name": "…", "sheet": 1}}. `spiral_punch_margin_mm` takes the shortest
// digits that read back as the same f32 (8.0, 0.1), not those of its widened double.
template <>
struct Codec<plan::PlanSummary> {
  static void write(std::string& out, const plan::PlanSummary& summary);
};

}  // namespace folv::core
