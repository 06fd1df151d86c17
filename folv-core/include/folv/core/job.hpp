// The job: the root record of the job model, and the argument of the merge-patch edit.
//
// The job's text is what every job command replies with and what the preview cache
// digests, so the writer gives the same bytes for the same job. An edit converts the job
// to its value tree, applies the merge patch and reads the tree back; a patch that sets
// a key to null removes it, so an optional key reads none, a defaulted key its default
// and a required key fails as missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "folv/core/bleed.hpp"
#include "folv/core/cells.hpp"
#include "folv/core/color_config.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/id.hpp"
#include "folv/core/imposition.hpp"
#include "folv/core/input.hpp"
#include "folv/core/record.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/core/vdp_config.hpp"

namespace folv::core {

// The job's members, an aggregate of their own so that the record engine counts them.
struct JobMembers {
  Ulid id;
  std::string name;
  SheetDef sheet;
  Orientation orientation = Orientation::Auto;
  SheetMargins margins;
  Gutter gutter;
  BleedConfig bleed;
  std::optional<Duplex> duplex;  // none: single-sided
  Binding binding;
  CoverSpec cover;
  CreepConfig creep;
  BindingAxis binding_axis = BindingAxis::Auto;
  ReadingDirection reading_direction = ReadingDirection::Ltr;
  GripperAnchor gripper_anchor = GripperAnchor::GripperSide;
  HalfForm half_form = HalfForm::None;
  ImpositionConfig imposition;
  Master master_front;
  // Used only when present and `back_is_derived` is false; otherwise the front master
  // governs the back side too.
  std::optional<Master> master_back;
  bool back_is_derived = false;
  std::vector<Input> inputs;
  std::optional<VdpConfig> vdp;  // none: no data merge
  // The number of sheets that the n-up, step-and-repeat and cut-and-stack plans fill.
  std::optional<std::uint32_t> target_sheets;
  // The printer profile pinned to the job; none: the default profile applies.
  std::optional<Ulid> printer_profile;
  ColorConfig color;
  // The duplex turn was picked by the system for folded work rather than set by the
  // operator: it follows the orientation the job's plan ends with. Last, as its field is.
  bool duplex_picked = false;
};

struct Job : JobMembers {
  // Compiled once, in job.cpp: a job holds most of the model, whose copies, moves and
  // destructors every file that makes, copies or drops a job would compile again.
  Job();
  Job(const Job&);
  Job(Job&&) noexcept;
  Job& operator=(const Job&);
  Job& operator=(Job&&) noexcept;
  ~Job();
};

// The argument of the job's merge-patch edit: an RFC 7396 merge patch as JSON text.
struct JobPatch {
  std::string merge_patch_json;
};

template <>
struct Record<Job> {
  static constexpr std::string_view name = "Job";
  static constexpr auto fields = rec::List{
      rec::required("id", &Job::id),
      rec::required("name", &Job::name),
      rec::required("sheet", &Job::sheet),
      rec::required("orientation", &Job::orientation),
      rec::required("margins", &Job::margins),
      rec::required("gutter", &Job::gutter),
      rec::required("bleed", &Job::bleed),
      rec::optional("duplex", &Job::duplex),
      rec::required("binding", &Job::binding),
      rec::required("cover", &Job::cover),
      rec::required("creep", &Job::creep),
      rec::defaulted("binding_axis", &Job::binding_axis),
      rec::defaulted("reading_direction", &Job::reading_direction),
      rec::defaulted("gripper_anchor", &Job::gripper_anchor),
      rec::defaulted("half_form", &Job::half_form),
      rec::required("imposition", &Job::imposition),
      rec::required("master_front", &Job::master_front),
      rec::optional("master_back", &Job::master_back),
      rec::required("back_is_derived", &Job::back_is_derived),
      rec::required("inputs", &Job::inputs),
      rec::optional("vdp", &Job::vdp),
      rec::optional_defaulted("target_sheets", &Job::target_sheets),
      rec::optional_defaulted("printer_profile", &Job::printer_profile),
      rec::required("color", &Job::color),
      // Last, so that an array form written without it reads as before: the operator's turn.
      rec::defaulted("duplex_picked", &Job::duplex_picked),
  };
};
FOLV_CODEC_EXTERN(Job);

template <>
struct Record<JobPatch> {
  static constexpr std::string_view name = "JobPatch";
  static constexpr auto fields = rec::List{rec::required("merge_patch_json", &JobPatch::merge_patch_json)};
};
FOLV_CODEC_EXTERN(JobPatch);

}  // namespace folv::core
