// A merge patch on the default job, read back as a job, as the job_set command does.
#include "driver.hpp"
#include "folv/core/job.hpp"
#include "folv/core/json.hpp"
#include "folv/core/record.hpp"
#include "folvane/commands/json_merge_patch.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  auto patch = core::parse_json(input, core::RepeatedKeys::Refuse);
  if (!patch) return;
  auto job = core::parse_json(core::to_json_text(core::Job{}));
  if (!job) return;
  folvane::json_merge_patch(*job, *patch, "");
  auto patched = core::read_json<core::Job>(*job);
  if (patched) (void)core::to_json_text(*patched);
}
