#include "folv/templates/apply.hpp"

namespace folv::templates {

void apply_template_to_job(const Template& tpl, core::Job& job) {
  job.sheet = tpl.sheet;
  job.margins = tpl.margins;
  job.gutter = tpl.gutter;
  job.bleed = tpl.bleed;
  job.binding = tpl.binding;
  job.cover = tpl.cover;
  job.creep = tpl.creep;
  job.reading_direction = tpl.reading_direction;
  job.gripper_anchor = tpl.gripper_anchor;
  job.orientation = tpl.orientation;
  job.duplex = tpl.duplex;
  job.binding_axis = tpl.binding_axis;
  job.half_form = tpl.half_form;
  job.imposition = tpl.imposition;
  job.master_front = tpl.master_front;
  job.master_back = tpl.master_back;
  job.back_is_derived = tpl.back_is_derived || !tpl.master_back;
  job.target_sheets = tpl.target_sheets;
  job.color = tpl.color;
  if (!job.vdp && tpl.vdp_skeleton) {
    job.vdp = core::VdpConfig{.source = std::nullopt,
                              .fields = {},
                              .counters = {},
                              .barcodes = {},
                              .placeholder_syntax = tpl.vdp_skeleton->placeholder_syntax};
  }
}

Template template_from_job(TemplateMeta meta, const core::Job& job) {
  return Template{
      .meta = std::move(meta),
      .sheet = job.sheet,
      .orientation = job.orientation,
      .margins = job.margins,
      .gutter = job.gutter,
      .bleed = job.bleed,
      .duplex = job.duplex,
      .binding = job.binding,
      .creep = job.creep,
      .imposition = job.imposition,
      .master_front = job.master_front,
      .master_back = job.master_back,
      .back_is_derived = job.back_is_derived,
      .color = job.color,
      .vdp_skeleton = std::nullopt,
      .half_form = job.half_form,
      .binding_axis = job.binding_axis,
      .reading_direction = job.reading_direction,
      .gripper_anchor = job.gripper_anchor,
      .cover = job.cover,
      .target_sheets = job.target_sheets,
  };
}

}  // namespace folv::templates
