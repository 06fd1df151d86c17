/*
 * Carries the layout settings listed once in `kLayoutSettings` between a template and a job, in
 * either direction, and sets by hand the few fields whose two sides differ.
 */
#include "folv/templates/apply.hpp"

namespace folv::templates {

void apply_template_to_job(const Template& tpl, core::Job& job) {
  core::copy_pairs(kLayoutSettings, tpl, job);
  // A template without a back master leaves the job's back derived, whatever its own flag says.
  job.back_is_derived = tpl.back_is_derived || !tpl.master_back;
  // VDP settings already in the job win; the skeleton lends only its placeholder syntax.
  if (!job.vdp && tpl.vdp_skeleton) {
    job.vdp = core::VdpConfig{.source = std::nullopt,
                              .fields = {},
                              .counters = {},
                              .barcodes = {},
                              .placeholder_syntax = tpl.vdp_skeleton->placeholder_syntax};
  }
}

Template template_from_job(TemplateMeta meta, const core::Job& job) {
  Template tpl{.meta = std::move(meta)};
  core::copy_pairs(kLayoutSettings, job, tpl);
  tpl.back_is_derived = job.back_is_derived;
  tpl.vdp_skeleton = std::nullopt;
  return tpl;
}

}  // namespace folv::templates
