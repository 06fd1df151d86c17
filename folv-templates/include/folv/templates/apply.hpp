// Laying a template over a job, and making a template of a job's layout. Both copy
// values whole and check nothing: input references in cells and gang-run lanes are
// carried as they stand.
#pragma once

#include <folv/core/job.hpp>
#include <folv/core/member_pairs.hpp>

#include "folv/templates/template.hpp"

namespace folv::templates {

// The layout a template and a job hold alike, copied whole either way. The job's id, name,
// inputs, data merge and printer profile are no layout; `back_is_derived` is copied by its
// own rule below.
inline constexpr auto kLayoutSettings = core::rec::List{
    core::pair(&core::Job::sheet, &Template::sheet),
    core::pair(&core::Job::orientation, &Template::orientation),
    core::pair(&core::Job::margins, &Template::margins),
    core::pair(&core::Job::gutter, &Template::gutter),
    core::pair(&core::Job::bleed, &Template::bleed),
    core::pair(&core::Job::duplex, &Template::duplex),
    core::pair(&core::Job::duplex_picked, &Template::duplex_picked),
    core::pair(&core::Job::binding, &Template::binding),
    core::pair(&core::Job::cover, &Template::cover),
    core::pair(&core::Job::creep, &Template::creep),
    core::pair(&core::Job::binding_axis, &Template::binding_axis),
    core::pair(&core::Job::reading_direction, &Template::reading_direction),
    core::pair(&core::Job::gripper_anchor, &Template::gripper_anchor),
    core::pair(&core::Job::half_form, &Template::half_form),
    core::pair(&core::Job::imposition, &Template::imposition),
    core::pair(&core::Job::master_front, &Template::master_front),
    core::pair(&core::Job::master_back, &Template::master_back),
    core::pair(&core::Job::target_sheets, &Template::target_sheets),
    core::pair(&core::Job::color, &Template::color),
};

// Replaces the job's layout with the template's; the job keeps its id, name, inputs and
// printer profile. A job without data-merge settings gets empty ones with the
// template's placeholder syntax when the template has an outline; otherwise `vdp` stays.
// The back is derived when the template says so or has no back master.
void apply_template_to_job(const Template& tpl, core::Job& job);

// A template of the job's layout under `meta`, without a data-merge outline.
Template template_from_job(TemplateMeta meta, const core::Job& job);

}  // namespace folv::templates
