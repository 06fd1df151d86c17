// manifest.json of a project archive: the project's name, schema version, application
// version and time stamps, the job's layout settings, the input entries, the page
// assignments and the editing preferences. Declared on the record engine, so its reader
// and writer are the job model's; the manifest carries no cover, binding axis, reading
// direction, gripper anchor or half form (those travel in job.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "folv/core/job.hpp"
#include "folv/core/member_pairs.hpp"
#include "folv/core/record.hpp"
#include "folv/core/replies.hpp"
#include "folv/core/timestamp.hpp"
#include "folv/project/input_entry.hpp"

namespace folv::project {

// One page pinned to a cell of a sheet side.
struct PageAssignment {
  std::uint32_t sheet = 0;
  core::Side side = core::Side::Front;
  std::uint32_t cell = 0;
  std::string input_id;  // as the input entry's id
  std::uint32_t page = 0;
  bool manual = false;
};

// The project's editing preferences; these are the values of a new project.
struct Preferences {
  std::string unit = "mm";
  bool snap_to_grid = true;
  double grid_mm = 1.0;
};

// The manifest's members, an aggregate of their own so that the record engine counts them.
struct ManifestMembers {
  std::uint32_t schema_version = 0;
  std::string app_version;
  std::string id;  // any text; no ULID test is made
  std::string name;
  core::UtcTime created_at;
  core::UtcTime modified_at;
  core::SheetDef sheet;
  core::Orientation orientation = core::Orientation::Auto;
  core::SheetMargins margins;
  core::Gutter gutter;
  core::BleedConfig bleed;
  std::optional<core::Duplex> duplex;
  core::Binding binding;
  core::CreepConfig creep;
  core::ImpositionConfig imposition;
  core::Master master_front;
  std::optional<core::Master> master_back;
  bool back_is_derived = false;
  std::vector<InputEntry> inputs;
  std::optional<core::VdpConfig> vdp;
  std::vector<PageAssignment> page_assignments;
  std::optional<std::uint32_t> target_sheets;
  std::optional<core::Ulid> printer_profile;
  core::ColorConfig color;
  Preferences preferences;
  bool duplex_picked = false;  // last, as its field is
};

struct Manifest : ManifestMembers {
  // Compiled once, in manifest.cpp, as the job's are.
  Manifest();
  Manifest(const Manifest&);
  Manifest(Manifest&&) noexcept;
  Manifest& operator=(const Manifest&);
  Manifest& operator=(Manifest&&) noexcept;
  ~Manifest();

  // Replaces the settings of `kJobSettings` by copies of the job's; every other field
  // stays as it is.
  void update_from_job(const core::Job& job);
};

// The settings the manifest holds alike with the job, copied whole either way. The job's id
// is not the project's, its inputs are entries of their own, and its cover, binding axis,
// reading direction, gripper anchor and half form travel in job.json only.
inline constexpr auto kJobSettings = core::rec::List{
    core::pair(&core::Job::name, &Manifest::name),
    core::pair(&core::Job::sheet, &Manifest::sheet),
    core::pair(&core::Job::orientation, &Manifest::orientation),
    core::pair(&core::Job::margins, &Manifest::margins),
    core::pair(&core::Job::gutter, &Manifest::gutter),
    core::pair(&core::Job::bleed, &Manifest::bleed),
    core::pair(&core::Job::duplex, &Manifest::duplex),
    core::pair(&core::Job::duplex_picked, &Manifest::duplex_picked),
    core::pair(&core::Job::binding, &Manifest::binding),
    core::pair(&core::Job::creep, &Manifest::creep),
    core::pair(&core::Job::imposition, &Manifest::imposition),
    core::pair(&core::Job::master_front, &Manifest::master_front),
    core::pair(&core::Job::master_back, &Manifest::master_back),
    core::pair(&core::Job::back_is_derived, &Manifest::back_is_derived),
    core::pair(&core::Job::vdp, &Manifest::vdp),
    core::pair(&core::Job::target_sheets, &Manifest::target_sheets),
    core::pair(&core::Job::printer_profile, &Manifest::printer_profile),
    core::pair(&core::Job::color, &Manifest::color),
};

}  // namespace folv::project

namespace folv::core {

template <>
struct Record<project::PageAssignment> {
  using P = project::PageAssignment;
  static constexpr std::string_view name = "PageAssignment";
  static constexpr auto fields = rec::List{rec::required("sheet", &P::sheet), rec::required("side", &P::side),
                                           rec::required("cell", &P::cell),   rec::required("input_id", &P::input_id),
                                           rec::required("page", &P::page),   rec::required("manual", &P::manual)};
};

template <>
struct Record<project::Preferences> {
  using P = project::Preferences;
  static constexpr std::string_view name = "Preferences";
  static constexpr auto fields =
      rec::List{rec::required("unit", &P::unit), rec::required("snap_to_grid", &P::snap_to_grid),
                rec::required("grid_mm", &P::grid_mm)};
};

template <>
struct Record<project::Manifest> {
  using M = project::Manifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = rec::List{
      rec::required("schema_version", &M::schema_version),
      rec::required("app_version", &M::app_version),
      rec::required("id", &M::id),
      rec::required("name", &M::name),
      rec::required("created_at", &M::created_at),
      rec::required("modified_at", &M::modified_at),
      rec::required("sheet", &M::sheet),
      rec::required("orientation", &M::orientation),
      rec::required("margins", &M::margins),
      rec::required("gutter", &M::gutter),
      rec::required("bleed", &M::bleed),
      rec::optional("duplex", &M::duplex),
      rec::required("binding", &M::binding),
      rec::required("creep", &M::creep),
      rec::required("imposition", &M::imposition),
      rec::required("master_front", &M::master_front),
      rec::optional("master_back", &M::master_back),
      rec::required("back_is_derived", &M::back_is_derived),
      rec::required("inputs", &M::inputs),
      rec::optional("vdp", &M::vdp),
      rec::required("page_assignments", &M::page_assignments),
      rec::optional("target_sheets", &M::target_sheets),
      rec::optional("printer_profile", &M::printer_profile),
      rec::required("color", &M::color),
      rec::required("preferences", &M::preferences),
      rec::defaulted("duplex_picked", &M::duplex_picked),
  };
};
FOLV_CODEC_EXTERN(project::Manifest);

}  // namespace folv::core
