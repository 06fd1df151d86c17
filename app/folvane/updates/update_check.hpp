// Asks the release service whether a version newer than the running one is offered,
// and records a required offer in the application state, where exports read it.
#pragma once

#include <expected>
#include <optional>

#include "folvane/commands/app_state.hpp"
#include "folvane/updates/update_error.hpp"
#include "folvane/updates/update_offer.hpp"
#include "folvane/updates/update_settings.hpp"

namespace folvane::updates {

// The offer (with its download address), none, or the failure. Every check that ends
// without an error sets the required-update marker to the offered version when the
// offer is required and clears it otherwise; a failed check leaves it as it was. Blocks
// for at most the settings' check timeout.
std::expected<std::optional<UpdateInfo>, UpdateError> check_for_update(AppState& state, const UpdateSettings& settings);

}  // namespace folvane::updates
