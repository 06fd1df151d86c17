/*
 * Gives a new job's first file one front cell at actual size, provided a trial plan of that file
 * alone succeeds.
 */
#include "folv/plan/first_file_scale.hpp"

#include "folv/core/job.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/planner.hpp"

namespace folv::plan {

void settle_first_file_scale(core::Job& job, std::size_t files_before) {
  if (files_before != 0 || job.inputs.empty() || !job.master_front.cells.empty()) return;
  if (job.master_back && !job.back_is_derived && !job.master_back->cells.empty()) return;
  core::Job trial = job;
  trial.inputs.resize(1);
  trial.master_front.cells.push_back(
      core::CellDef{.index = 0, .rotation_deg = automatic_rotation, .fit_mode = core::FitMode::ActualSize});
  // The real job is untouched until here, so a failed trial leaves its front cells empty.
  if (!make_planner(trial)->plan(trial)) return;
  job.master_front.cells = std::move(trial.master_front.cells);
}

}  // namespace folv::plan
