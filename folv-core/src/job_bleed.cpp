#include "folv/core/job_bleed.hpp"

#include "folv/core/job.hpp"

namespace folv::core {

namespace {

bool manual(const BleedConfig& config) { return config.mode != BleedMode::AutoFromTrimBleedBox; }

}  // namespace

InputBleed input_bleed(const Job& job, const Input& input) {
  if (manual(job.bleed)) return {job.bleed.manual, true};
  return {input.bleed_override.value_or(Bleed{}), false};
}

Bleed widest_bleed(const Job& job) {
  if (manual(job.bleed)) return job.bleed.manual;
  Bleed widest;
  for (const Input& input : job.inputs) {
    const Bleed b = input_bleed(job, input).bleed;
    if (b.top > widest.top) widest.top = b.top;
    if (b.right > widest.right) widest.right = b.right;
    if (b.bottom > widest.bottom) widest.bottom = b.bottom;
    if (b.left > widest.left) widest.left = b.left;
  }
  return widest;
}

}  // namespace folv::core
