// The duplex shift an export or a preview applies to back sides: that of the profile
// the job pins, else of the default profile, else none.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "folv/core/id.hpp"
#include "folv/sheet/writer/duplex_shift.hpp"
#include "folvane/printer_profiles/printer_profiles_state.hpp"

namespace folvane {

// Fails with the store's load error, or "{pinned|default} printer profile {id} does not
// exist in the printer profile store"; a pin the store lacks does not fall back.
std::expected<folv::sheet::DuplexShift, std::string> resolve_printer_profile(
    const std::optional<folv::core::Ulid>& pinned, PrinterProfilesState& state);

}  // namespace folvane
