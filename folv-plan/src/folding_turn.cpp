#include "folv/plan/folding_turn.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "folv/core/job.hpp"
#include "folv/plan/job_kinds.hpp"
#include "folv/plan/planner.hpp"
#include "plan_decorators.hpp"

namespace folv::plan {

bool folds_sheets(const core::Job& job) { return job_needs(job).folds; }

bool turned_across_fold(core::Size sheet, core::Duplex edge, bool stacked) {
  const bool mirrored_across_width = (sheet.w <= sheet.h) != (edge == core::Duplex::ShortEdge);
  return mirrored_across_width == stacked;
}

std::string upside_down_text(core::Duplex edge) {
  return std::string("the backs will be upside down once folded: turn on the ") +
         (edge == core::Duplex::LongEdge ? "short" : "long") + " edge";
}

std::expected<core::Duplex, core::CoreError> folding_turn(const core::Job& job) {
  // Planned with either turn, the sheet lies as that turn folds its backs upright where it
  // can; the turn whose plan is preferred is taken, the one of a portrait sheet on a tie.
  struct Candidate {
    core::Duplex edge;
    PlanScore score;
    bool portrait = false;
  };
  std::optional<Candidate> best;
  std::optional<core::CoreError> failed;
  core::Job turned = job;
  for (const core::Duplex edge : {core::Duplex::ShortEdge, core::Duplex::LongEdge}) {
    turned.duplex = edge;
    auto planned = make_planner(turned)->plan(turned);
    if (!planned) {
      if (!failed) failed = std::move(planned.error());
      continue;
    }
    auto score = score_plan(*planned, turned);
    if (!score) return std::unexpected(std::move(score.error()));
    if (score->backs_upside_down) continue;
    const Candidate candidate{edge, *score, planned->sheet_size_pt.w <= planned->sheet_size_pt.h};
    const auto better = [](const Candidate& a, const Candidate& b) {
      if (preferred(a.score, b.score)) return true;
      if (preferred(b.score, a.score)) return false;
      return a.portrait && !b.portrait;
    };
    if (!best || better(candidate, *best)) best = candidate;
  }
  if (best) return best->edge;
  if (failed) return std::unexpected(std::move(*failed));
  return std::unexpected(core::CoreError::planner("no turn folds the sheets' backs upright"));
}

void settle_picked_turn(core::Job& job) {
  if (!job.duplex_picked || !folds_sheets(job)) return;
  if (job.orientation != core::Orientation::Auto && job.duplex) {
    const auto planned = make_planner(job)->plan(job);
    const auto upside_down = [](const PlanWarning& w) {
      return std::holds_alternative<plan_warning::BacksUpsideDown>(w);
    };
    if (planned && std::ranges::none_of(planned->warnings, upside_down)) return;
  }
  // Under automatic orientation the turn and the sheet are chosen together, from the job
  // alone: the turn picked before does not hold the sheet to the way it lay then.
  if (auto turn = folding_turn(job)) job.duplex = *turn;
}

}  // namespace folv::plan
