// The stored printer profiles and the default one: the contents of printer_profiles.json,
// its text reader and its file writer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/printer_profile.hpp"
#include "folv/core/record.hpp"

namespace folvane {

struct PrinterProfileStore {
  std::vector<folv::core::PrinterProfile> profiles;  // in stored order
  std::optional<folv::core::Ulid> default_id;
};

// The profile with `id`, the first in stored order; null when none has it.
const folv::core::PrinterProfile* find_profile(const PrinterProfileStore& store, const folv::core::Ulid& id);

// The store read from the text of the file, or the reader's error text with its position.
std::expected<PrinterProfileStore, std::string> read_printer_profile_store(std::string_view text);
// The file's text: two-space indented, "profiles" then "default_id", no final line end.
std::string write_printer_profile_store(const PrinterProfileStore& store);

}  // namespace folvane

template <>
struct folv::core::Record<folvane::PrinterProfileStore> {
  static constexpr std::string_view name = "PrinterProfileStore";
  static constexpr auto fields = rec::List{rec::required("profiles", &folvane::PrinterProfileStore::profiles),
                                           rec::optional("default_id", &folvane::PrinterProfileStore::default_id)};
};
