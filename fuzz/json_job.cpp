// The JSON reader, and the job reader over what it reads.
#include "driver.hpp"
#include "folv/core/job.hpp"
#include "folv/core/json.hpp"
#include "folv/core/record.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  auto value = core::parse_json(input, core::RepeatedKeys::Refuse);
  if (!value) return;
  (void)core::write_json(*value);
  auto job = core::read_json<core::Job>(*value);
  if (job) (void)core::to_json_text(*job);
}
