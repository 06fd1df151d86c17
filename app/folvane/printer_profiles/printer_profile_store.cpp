/*
 * Finds profiles by id and converts the store to and from JSON text, touching no file itself.
 */
#include "folvane/printer_profiles/printer_profile_store.hpp"

#include <algorithm>

namespace folvane {

const folv::core::PrinterProfile* find_profile(const PrinterProfileStore& store, const folv::core::Ulid& id) {
  const auto it = std::ranges::find(store.profiles, id, &folv::core::PrinterProfile::id);
  // The pointer leads into `store.profiles`, so it must not outlive the store or a change to that
  // vector.
  return it == store.profiles.end() ? nullptr : &*it;
}

std::expected<PrinterProfileStore, std::string> read_printer_profile_store(std::string_view text) {
  auto store = folv::core::read_json_text<PrinterProfileStore>(text);
  if (!store) return std::unexpected(store.error().message());
  return std::move(*store);
}

std::string write_printer_profile_store(const PrinterProfileStore& store) {
  return folv::core::to_json_text_pretty(store);
}

}  // namespace folvane
