// A template: the layout settings of a job under a name, a category and tags, with an
// optional outline of the data-merge settings the layout was made for. Its JSON form is
// template.json; every layout field has the job's key, type and form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <folv/core/bleed.hpp>
#include <folv/core/cells.hpp>
#include <folv/core/color_config.hpp>
#include <folv/core/geometry.hpp>
#include <folv/core/id.hpp>
#include <folv/core/imposition.hpp>
#include <folv/core/record.hpp>
#include <folv/core/sheet_handling.hpp>
#include <folv/core/vdp_config.hpp>

namespace folv::templates {

// The version of the template.json layout that this program writes and reads.
inline constexpr std::uint32_t template_schema_version = 1;

// The cover a template has when its document gives none, and every built-in's cover.
inline core::CoverSpec default_template_cover() {
  return core::CoverSpec{.source = core::CoverSource::MainInput,
                         .separate_input = std::nullopt,
                         .separate_output_pdf = false,
                         .manual_spine_mm = std::nullopt,
                         .cover_thickness_mm = 0.2};
}

// The identity and catalogue entry of a template.
struct TemplateMeta {
  core::Uuid id;  // version 5 from the name for built-ins, version 4 for saved templates
  std::uint32_t schema_version = template_schema_version;
  std::string name;
  std::string category;
  std::vector<std::string> tags;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  bool quick_layout = false;
  bool builtin = false;
};

// The data-merge settings a layout expects: applying the template to a job without
// data-merge settings gives it this placeholder syntax. The names are kept, not used.
struct VdpSkeleton {
  core::PlaceholderSyntax placeholder_syntax;
  std::vector<std::string> field_names;
  std::vector<std::string> counter_names;
};

struct Template {
  TemplateMeta meta;
  core::SheetDef sheet;
  core::Orientation orientation = core::Orientation::Auto;
  core::SheetMargins margins;
  core::Gutter gutter;
  core::BleedConfig bleed;
  std::optional<core::Duplex> duplex;  // none: single-sided
  core::Binding binding;
  core::CreepConfig creep;
  core::ImpositionConfig imposition;
  core::Master master_front;
  std::optional<core::Master> master_back;
  bool back_is_derived = false;
  core::ColorConfig color;
  std::optional<VdpSkeleton> vdp_skeleton;
  core::HalfForm half_form = core::HalfForm::None;
  core::BindingAxis binding_axis = core::BindingAxis::Auto;
  core::ReadingDirection reading_direction = core::ReadingDirection::Ltr;
  core::GripperAnchor gripper_anchor = core::GripperAnchor::GripperSide;
  core::CoverSpec cover = default_template_cover();
  std::optional<std::uint32_t> target_sheets;
  bool duplex_picked = false;  // the job's: its turn follows the plan's orientation
};

}  // namespace folv::templates

namespace folv::core {

template <>
struct Record<templates::TemplateMeta> {
  using M = templates::TemplateMeta;
  static constexpr std::string_view name = "TemplateMeta";
  static constexpr auto fields = rec::List{
      rec::required("id", &M::id),           rec::required("schema_version", &M::schema_version),
      rec::required("name", &M::name),       rec::required("category", &M::category),
      rec::required("tags", &M::tags),       rec::optional("description", &M::description),
      rec::optional("icon", &M::icon),       rec::required("quick_layout", &M::quick_layout),
      rec::required("builtin", &M::builtin),
  };
};

template <>
struct Record<templates::VdpSkeleton> {
  using S = templates::VdpSkeleton;
  static constexpr std::string_view name = "VdpSkeleton";
  static constexpr auto fields = rec::List{
      rec::required("placeholder_syntax", &S::placeholder_syntax),
      rec::required("field_names", &S::field_names),
      rec::required("counter_names", &S::counter_names),
  };
};

// The first 15 entries must be given; the last seven may be left off, the defaulted ones
// taking their defaults (a missing cover is the default cover) and target_sheets none.
template <>
struct Record<templates::Template> {
  using T = templates::Template;
  static constexpr std::string_view name = "Template";
  static constexpr auto fields = rec::List{
      rec::required("meta", &T::meta),
      rec::required("sheet", &T::sheet),
      rec::required("orientation", &T::orientation),
      rec::required("margins", &T::margins),
      rec::required("gutter", &T::gutter),
      rec::required("bleed", &T::bleed),
      rec::optional("duplex", &T::duplex),
      rec::required("binding", &T::binding),
      rec::required("creep", &T::creep),
      rec::required("imposition", &T::imposition),
      rec::required("master_front", &T::master_front),
      rec::optional("master_back", &T::master_back),
      rec::required("back_is_derived", &T::back_is_derived),
      rec::required("color", &T::color),
      rec::optional("vdp_skeleton", &T::vdp_skeleton),
      rec::defaulted("half_form", &T::half_form),
      rec::defaulted("binding_axis", &T::binding_axis),
      rec::defaulted("reading_direction", &T::reading_direction),
      rec::defaulted("gripper_anchor", &T::gripper_anchor),
      rec::defaulted("cover", &T::cover),
      rec::optional_defaulted("target_sheets", &T::target_sheets),
      rec::defaulted("duplex_picked", &T::duplex_picked),
  };
};
FOLV_CODEC_EXTERN(templates::Template);

}  // namespace folv::core
