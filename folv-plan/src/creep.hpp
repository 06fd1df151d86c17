// Creep compensation: in a folded section the inner sheets push out further than the
// outer ones, so their content is moved toward the spine fold or shrunk, one step per
// sheet counted from the outside.
#pragma once

#include <cstdint>
#include <expected>

#include "folv/core/bleed.hpp"
#include "folv/core/error.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

// The settings a creep method needs; with method None nothing is checked.
std::expected<void, core::CoreError> validate_creep(const core::CreepConfig& creep);

// The direction across the spine fold: horizontal for halves side by side, vertical for
// stacked halves.
enum class CreepAxis { Horizontal, Vertical };

// Compensates the cell at position `position` (from 0) of a section of `n` positions
// whose spine lies at coordinate `spine` along `axis`. Only the transform changes.
void apply_creep(PlacedCell& cell, std::uint32_t position, std::uint32_t n, const core::CreepConfig& creep,
                 CreepAxis axis, double spine);

}  // namespace folv::plan
