/*
 * Lists and edits the stored printer profiles. The three changing commands hand a small edit to
 * change_store, which holds one lock from load to save, so a concurrent change cannot slip in
 * between and be lost. The edit returns a message to refuse, or nothing to have its copy saved.
 * Listing works on a snapshot and holds no lock while it builds its reply.
 */
#include "folvane/printer_profiles/printer_profile_commands.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace folvane {

namespace core = folv::core;

namespace {

constexpr double kMaxShiftPt = 1000;
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxNotesBytes = 4000;

// The first limit the profile breaks, in the order finite, range, length.
std::optional<std::string> limit_error(const core::PrinterProfile& p) {
  // A NaN would pass the range test below, since comparing it with the limit yields false.
  if (!std::isfinite(p.duplex_shift_x_pt) || !std::isfinite(p.duplex_shift_y_pt))
    return "duplex shift values must be finite numbers";
  // The limit itself is allowed: 1000 and -1000 pass, 1000.5 is refused.
  if (std::abs(p.duplex_shift_x_pt) > kMaxShiftPt || std::abs(p.duplex_shift_y_pt) > kMaxShiftPt)
    return "duplex shift values are clamped to ±1000 pt (~352 mm)";
  if (p.name.size() > kMaxNameBytes || p.notes.size() > kMaxNotesBytes)
    return "profile name / notes exceeds the allowed length";
  return std::nullopt;
}

// Loads the store under the lock, lets `change` edit the copy, and saves it.
template <class F>
CommandResult change_store(PrinterProfilesState& state, F&& change) {
  PrinterProfilesState::Locked locked(state);
  auto store = locked.load();
  if (!store) return std::unexpected(std::move(store.error()));
  // A refusal returns before the save, so the edited copy is dropped and the file stays as it was.
  if (auto refused = change(*store)) return std::unexpected(std::move(*refused));
  if (auto saved = locked.save(std::move(*store)); !saved) return std::unexpected(std::move(saved.error()));
  return reply_null();
}

}  // namespace

CommandResult printer_profile_list(PrinterProfilesState& state) {
  auto store = state.snapshot();
  if (!store) return std::unexpected(std::move(store.error()));
  return reply_value(core::PrinterProfileListReply{std::move(store->profiles), store->default_id});
}

CommandResult printer_profile_save(PrinterProfilesState& state, core::PrinterProfile profile) {
  if (auto refused = limit_error(profile)) return std::unexpected(std::move(*refused));
  auto saved = change_store(state, [&](PrinterProfileStore& store) -> std::optional<std::string> {
    // A known id is replaced in place and keeps its position in the list; a new one goes to the
    // end.
    const auto it = std::ranges::find(store.profiles, profile.id, &core::PrinterProfile::id);
    if (it == store.profiles.end()) {
      store.profiles.push_back(profile);
    } else {
      *it = profile;
    }
    return std::nullopt;
  });
  if (!saved) return saved;
  return reply_value(profile);
}

CommandResult printer_profile_delete(PrinterProfilesState& state, const core::Ulid& id) {
  return change_store(state, [&](PrinterProfileStore& store) -> std::optional<std::string> {
    std::erase_if(store.profiles, [&](const core::PrinterProfile& p) { return p.id == id; });
    // A default left pointing at the erased profile would make resolve_printer_profile fail for
    // jobs that pin none. An unknown id erases nothing, and the command still saves and succeeds.
    if (store.default_id == id) store.default_id.reset();
    return std::nullopt;
  });
}

CommandResult printer_profile_set_default(PrinterProfilesState& state, const std::optional<core::Ulid>& id) {
  return change_store(state, [&](PrinterProfileStore& store) -> std::optional<std::string> {
    // Checked under the same lock as the save, so the profile cannot be deleted in between.
    if (id && find_profile(store, *id) == nullptr)
      return fmt::format("printer profile {} does not exist in the printer profile store", id->to_string());
    store.default_id = id;
    return std::nullopt;
  });
}

}  // namespace folvane
