// The turn of a folded job's sheets that keeps the backs upright once folded.
#pragma once

#include <expected>
#include <string>

#include "folv/core/error.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/core/sheet_handling.hpp"

namespace folv::plan {

// Whether the job folds its sheets, as its kind and binding say (`job_needs`): a booklet,
// or the signatures of a perfect-bound or section-sewn book.
bool folds_sheets(const core::Job& job);

// Whether turning a W × H sheet on `edge` turns it across the fold of its spreads (stacked:
// the fold runs across the sheet's width) rather than along it: every back then stands on
// its head once the sheet is folded.
bool turned_across_fold(core::Size sheet, core::Duplex edge, bool stacked);

// What a plan whose backs fold upside down under the job's turn `edge` tells the operator:
// "the backs will be upside down once folded: turn on the short edge".
std::string upside_down_text(core::Duplex edge);

// The turn about the fold of the sheet as the job's plan lies: of the two turns, each
// planned with the sheet laid as that turn folds its backs upright, the one whose plan is
// the better (whole bleed and marks, pages placed, sheet covered), the portrait sheet's on
// a tie. The planner's error when the job cannot be planned.
std::expected<core::Duplex, core::CoreError> folding_turn(const core::Job& job);

// A turn the system picked for a folded job, made to suit the orientation the job's plan
// ends with: under a fixed orientation kept while the plan folds the backs upright under
// it, else the turn about the fold (`folding_turn`), also for a picked turn not yet given;
// under automatic orientation always `folding_turn`'s, so that the sheet and its turn do
// not hang on the order in which the job was set. An operator's turn, a job that does not
// fold its sheets and one that does not plan either way are left as they are.
void settle_picked_turn(core::Job& job);

}  // namespace folv::plan
