/*
 * Turns a job's pinned profile, or the default when it pins none, into a duplex shift, reading
 * profiles and default from one snapshot so that they belong together.
 */
#include "folvane/printer_profiles/printer_profile_resolution.hpp"

#include <fmt/format.h>

namespace folvane {

std::expected<folv::sheet::DuplexShift, std::string> resolve_printer_profile(
    const std::optional<folv::core::Ulid>& pinned, PrinterProfilesState& state) {
  auto store = state.snapshot();
  if (!store) return std::unexpected(std::move(store.error()));
  const std::optional<folv::core::Ulid>& chosen = pinned ? pinned : store->default_id;
  // Neither a pin nor a default is no error: the shift is then value-initialised.
  if (!chosen) return folv::sheet::DuplexShift{};
  const folv::core::PrinterProfile* profile = find_profile(*store, *chosen);
  if (profile == nullptr) {
    return std::unexpected(fmt::format("{} printer profile {} does not exist in the printer profile store",
                                       pinned ? "pinned" : "default", chosen->to_string()));
  }
  return folv::sheet::DuplexShift{profile->duplex_shift_x_pt, profile->duplex_shift_y_pt};
}

}  // namespace folvane
