// The schema versions of manifest.json: the version decision, the stored-document
// migrations of a current manifest, and the legacy manifest of two texts, brought up to
// the current layout with fixed defaults.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "folv/core/record.hpp"
#include "folv/project/error.hpp"
#include "folv/project/manifest.hpp"

namespace folv::project {

// The highest schema version this release reads, and the one it writes.
inline constexpr std::uint32_t kSchemaVersion = 3;
// In this version a job's data-merge fields, barcodes and manual marks were laid out on its
// cells packed into a block standing at the gripper; an earlier one's may have been laid
// out on the cells in their grid slots as well.
inline constexpr std::uint32_t kPlacedAtGripperSchema = 2;
// From this version on, they were laid out on the block centred in the usable area, as
// they print.
inline constexpr std::uint32_t kPlacedCentredSchema = 3;

// A legacy manifest: no schema_version, or version 0.
struct ManifestV0 {
  std::string id;  // any text
  std::string name;
};

// The manifest of a manifest.json text. Versions 1 to 3 run the output-profile and
// page-range migrations (each logged when it changed something) and read the record; 4 and
// above are SchemaTooNew; a schema_version that is no u32 integer is Corrupt; version 0, no
// schema_version, an empty object or a value that is no object take the legacy form,
// read straight from the text (its errors carry their position).
std::expected<Manifest, ProjectError> parse_manifest(std::string_view text);

// The current manifest of a legacy one: A4, 8 mm margins, 6 mm gutters, one n-up cell,
// no inputs, pass-through colour; dated now, with a new sheet id.
Manifest migrate_manifest_v0(ManifestV0 legacy);

// Info events under folv_projectfile::manifest when `changed`.
void log_legacy_profile_migration(bool changed, std::string_view project);
void log_page_range_migration(bool changed, std::string_view project);

}  // namespace folv::project

namespace folv::core {

template <>
struct Record<project::ManifestV0> {
  static constexpr std::string_view name = "ManifestV0";
  static constexpr auto fields =
      rec::List{rec::required("id", &project::ManifestV0::id), rec::required("name", &project::ManifestV0::name)};
};
FOLV_CODEC_EXTERN(project::ManifestV0);

}  // namespace folv::core
