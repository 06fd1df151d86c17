// Laying a template over a job, and making a template of a job's layout. Both copy
// values whole and check nothing: input references in cells and gang-run lanes are
// carried as they stand.
#pragma once

#include <folv/core/job.hpp>

#include "folv/templates/template.hpp"

namespace folv::templates {

// Replaces the job's layout with the template's; the job keeps its id, name, inputs and
// printer profile. A job without data-merge settings gets empty ones with the
// template's placeholder syntax when the template has an outline; otherwise `vdp` stays.
// The back is derived when the template says so or has no back master.
void apply_template_to_job(const Template& tpl, core::Job& job);

// A template of the job's layout under `meta`, without a data-merge outline.
Template template_from_job(TemplateMeta meta, const core::Job& job);

}  // namespace folv::templates
