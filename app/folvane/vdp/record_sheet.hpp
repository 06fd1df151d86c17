// The output sheet of a data merge that shows one record, made as the export makes it:
// the job planned, expanded over the records up to that record's sheet, its marks laid
// out and its merged fields drawn by the export's own code, so that the written side is
// the page the export writes for it.
#pragma once

#include <cstdint>
#include <expected>

#include "folv/core/geometry.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/core/replies.hpp"
#include "folv/vdp/dataset.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/plan_stage.hpp"

namespace folvane {

struct RecordSheet {
  // The planner's plan, and a written plan holding the one sheet with its marks and its
  // overlay: what write_preview_pdf writes, front then back.
  PlanOutput plan;
  // The side that shows the record: the first side among the record's sheets with a
  // cell of it that has fields, else the front of its first sheet.
  folv::core::Side side = folv::core::Side::Front;
  // The side's page in the written plan's document.
  std::uint32_t page = 1;
};

// The sheet of record `row` (from 0, below the number of records) of the job's data
// merge over `dataset`. Sheets before it are passed over without being merged; the
// counters show what the export prints. Fails with the export's own errors: planning,
// expansion, overlay drawing, marks.
std::expected<RecordSheet, PipelineError> record_sheet(const folv::core::Job& job, const folv::vdp::Dataset& dataset,
                                                       std::uint64_t row);

}  // namespace folvane
