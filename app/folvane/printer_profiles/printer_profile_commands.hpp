// The printer-profile commands: list, save, delete and choose the default. Every change
// is made on a copy under the state's lock and written to the file before it is kept.
#pragma once

#include <optional>

#include "folv/core/id.hpp"
#include "folv/core/printer_profile.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/printer_profiles/printer_profiles_state.hpp"

namespace folvane {

CommandResult printer_profile_list(PrinterProfilesState& state);
CommandResult printer_profile_save(PrinterProfilesState& state, folv::core::PrinterProfile profile);
CommandResult printer_profile_delete(PrinterProfilesState& state, const folv::core::Ulid& id);
// Refuses an id that names no stored profile; none clears the default.
CommandResult printer_profile_set_default(PrinterProfilesState& state, const std::optional<folv::core::Ulid>& id);

}  // namespace folvane
