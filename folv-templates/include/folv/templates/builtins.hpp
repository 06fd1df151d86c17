// The built-in catalogue: 34 templates built in memory on every call, each under a
// version-5 UUID of its name, so a built-in keeps its id on every run and machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <folv/core/bleed.hpp>
#include <folv/core/cells.hpp>
#include <folv/core/geometry.hpp>
#include <folv/core/imposition.hpp>
#include <folv/core/marks.hpp>
#include <folv/core/sheet_handling.hpp>

#include "folv/templates/template.hpp"

namespace folv::templates {

// The namespace of the built-ins' name-based ids.
inline constexpr core::Uuid builtin_id_namespace{
    {0x5d, 0x8e, 0x62, 0xa5, 0x6d, 0xf1, 0x4f, 0x8f, 0x8b, 0x3e, 0x1e, 0x0e, 0x30, 0xd8, 0x3b, 0x50}};

// The layout settings a built-in's cells are worked out from; lengths in points.
struct BuiltinLayout {
  core::SheetDef sheet;
  core::Orientation orientation = core::Orientation::Auto;
  core::SheetMargins margins;
  core::Gutter gutter;
  core::BleedConfig bleed;
  std::optional<core::Duplex> duplex;
  core::Binding binding;
  core::CreepConfig creep;
};

// The 34 built-ins in catalogue order. Two calls differ only in the sheet ids, which
// are new ULIDs every time.
std::vector<Template> builtin_templates();

TemplateMeta builtin_template_meta(std::string name, std::string category, std::vector<std::string> tags,
                                   std::string icon, bool quick_layout, std::string description);

// The template of a layout, with the settings every built-in shares: a back master
// copied from the front one when the layout is duplex, back_is_derived, pass-through
// colour to "coated-fogra39", the default cover.
Template assemble_builtin_template(TemplateMeta meta, BuiltinLayout layout, core::ImpositionKind kind,
                                   core::OverflowPolicy overflow, std::string page_range, core::Master master_front);

// The sheet's (width, height) as the orientation turns it; a square sheet never turns.
std::pair<double, double> oriented_sheet_size(const BuiltinLayout& layout);

// The cols × rows slots inside the margins, separated by the gutter: row by row from the
// top, left to right. The origin is the oriented sheet's lower-left corner.
std::vector<core::Rect> grid_rects(const BuiltinLayout& layout, std::uint32_t cols, std::uint32_t rows);

// One cell per slot; with a cell size each cell keeps that size, centred in its slot.
core::Master grid_master(const BuiltinLayout& layout, std::uint32_t cols, std::uint32_t rows,
                         std::optional<core::Size> cell_size, core::MarkConfig marks);

// The two pages of a spread side by side, the gutter's h between them.
core::Master spread_master(const BuiltinLayout& layout, core::MarkConfig marks);

// The right edge of every panel but the last of `panels` panels across the sheet.
std::vector<double> panel_fold_positions(const BuiltinLayout& layout, std::uint32_t panels);

}  // namespace folv::templates
