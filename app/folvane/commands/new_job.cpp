/*
 * Fills in the starting values of a job in one pass, from its sheet to its colour handling. Fields
 * not set here keep the defaults that Job itself gives them.
 */
#include "folvane/commands/new_job.hpp"

#include "folv/core/job.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

// An inch is 72 points and 25.4 mm, so the 297 mm side below becomes about 841.89 pt and the 420
// mm side about 1190.55 pt.
constexpr double kPointsPerMm = 72.0 / 25.4;

}  // namespace

core::Job new_job(const core::Ulid& id) {
  core::Job job;
  job.id = id;
  job.name = "Untitled Job";
  // The size is stored upright, the shorter side as the width. The sheet's id is generated on each
  // call, so it differs from the job's id passed in.
  job.sheet = core::SheetDef{
      .id = core::Ulid::generate(),
      .library = core::SheetLibrary::IsoA,
      .name = "A3",
      .width_pt = 297 * kPointsPerMm,
      .height_pt = 420 * kPointsPerMm,
  };
  job.orientation = core::Orientation::Auto;
  job.bleed = core::BleedConfig{
      .mode = core::BleedMode::AutoFromTrimBleedBox,
      .retain_trim_size = true,
      .auto_bleed = core::AutoBleed::None,
  };
  job.binding = core::binding::None{};
  // This thickness and the paper's below are in millimetres, unlike the sheet size in points, so
  // they are not multiplied by kPointsPerMm.
  job.cover = core::CoverSpec{.source = core::CoverSource::MainInput, .cover_thickness_mm = 0.2};
  job.creep = core::CreepConfig{.method = core::CreepMethod::None, .paper_thickness_mm = 0.1};
  job.binding_axis = core::BindingAxis::Auto;
  job.reading_direction = core::ReadingDirection::Ltr;
  job.gripper_anchor = core::GripperAnchor::GripperSide;
  job.half_form = core::HalfForm::None;
  job.imposition = core::ImpositionConfig{
      .kind = core::imposition::NUp{.cols = 2, .rows = 1},
      .overflow = core::OverflowPolicy::PadBlanks,
      .page_range = "all",
  };
  // No cells: the first file added sets the scale (settle_first_file_scale), its pages at
  // their own size where they fit their cells, fitted where they do not.
  job.master_front.marks.cut.inner_cell_mode = core::InnerCellMode::Auto;
  job.back_is_derived = true;
  job.color = core::ColorConfig{
      .mode = core::ColorMode::PassThrough,
      .output_profile = core::OutputProfile::CoatedFogra39,
      .intent = core::RenderingIntent::Relative,
      .bpc = false,
      .convert_spots = false,
      .flavour = core::PdfFlavour::Pdf17,
  };
  return job;
}

}  // namespace folvane
