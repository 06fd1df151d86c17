#include "folv/project/manifest_schema.hpp"

#include <fmt/format.h>

#include "folv/core/log.hpp"
#include "folv/core/migrate.hpp"
#include "folv/core/version.hpp"

namespace folv::project {

namespace {

constexpr std::string_view kTarget = "folv_projectfile::manifest";
constexpr double kPointsPerMm = 72.0 / 25.4;

std::expected<Manifest, ProjectError> read_current(core::Json document) {
  const auto name = document.find("name");
  const std::string project = name != document.end() && name->is_string() ? name->get<std::string>() : "";
  log_legacy_profile_migration(core::migrate_output_profile_id(document), project);
  log_page_range_migration(core::migrate_page_range_all(document), project);
  auto manifest = core::read_json<Manifest>(document);
  if (!manifest) return std::unexpected(ProjectError::json(std::move(manifest.error().text)));
  return std::move(*manifest);
}

}  // namespace

std::expected<Manifest, ProjectError> parse_manifest(std::string_view text) {
  auto document = core::parse_json(text);
  if (!document) return std::unexpected(ProjectError::json(std::move(document.error())));
  if (document->is_object()) {
    const auto version = document->find("schema_version");
    if (version != document->end()) {
      if (!version->is_number_unsigned() || version->get<std::uint64_t>() > UINT32_MAX) {
        return std::unexpected(ProjectError::corrupt(
            fmt::format("schema_version {} is not a version number", core::write_json(*version))));
      }
      const auto found = static_cast<std::uint32_t>(version->get<std::uint64_t>());
      if (found > kSchemaVersion) return std::unexpected(ProjectError::schema_too_new(found, kSchemaVersion));
      if (found == kSchemaVersion) return read_current(std::move(*document));
    }
  }
  auto legacy = core::read_json_text<ManifestV0>(text);
  if (!legacy) return std::unexpected(ProjectError::json(std::move(legacy.error())));
  return migrate_manifest_v0(std::move(*legacy));
}

Manifest migrate_manifest_v0(ManifestV0 legacy) {
  const core::UtcTime now = core::UtcTime::now();
  Manifest m;
  m.schema_version = kSchemaVersion;
  m.app_version = core::kAppVersion;
  m.id = std::move(legacy.id);
  m.name = std::move(legacy.name);
  m.created_at = now;
  m.modified_at = now;
  m.sheet = core::SheetDef{.id = core::Ulid::generate(),
                           .library = core::SheetLibrary::IsoA,
                           .name = "A4",
                           .width_pt = 210 * kPointsPerMm,
                           .height_pt = 297 * kPointsPerMm};
  m.orientation = core::Orientation::Auto;
  const double margin = 8 * kPointsPerMm;
  m.margins = core::SheetMargins{margin, margin, margin, margin};
  m.gutter = core::Gutter{6 * kPointsPerMm, 6 * kPointsPerMm};
  m.bleed = core::BleedConfig{
      .mode = core::BleedMode::AutoFromTrimBleedBox, .retain_trim_size = true, .auto_bleed = core::AutoBleed::None};
  m.binding = core::binding::None{};
  m.creep = core::CreepConfig{.method = core::CreepMethod::None, .paper_thickness_mm = 0.1};
  m.imposition = core::ImpositionConfig{
      .kind = core::imposition::NUp{.cols = 1, .rows = 1}, .overflow = core::OverflowPolicy::Ask, .page_range = "all"};
  m.master_front.marks.cut.inner_cell_mode = core::InnerCellMode::Auto;
  m.back_is_derived = true;
  m.color = core::ColorConfig{.mode = core::ColorMode::PassThrough,
                              .output_profile = core::OutputProfile::CoatedFogra39,
                              .intent = core::RenderingIntent::Relative,
                              .bpc = true,
                              .convert_spots = false,
                              .flavour = core::PdfFlavour::Pdf17};
  return m;
}

void log_legacy_profile_migration(bool changed, std::string_view project) {
  if (changed)
    core::logger(kTarget)->info("Project '{}': legacy ULID output profile replaced by '{}'", project, "coated-fogra39");
}

void log_page_range_migration(bool changed, std::string_view project) {
  if (changed) core::logger(kTarget)->info("Project '{}': legacy per-input page range 'all' cleared", project);
}

}  // namespace folv::project

namespace folv::core {

FOLV_CODEC_INSTANTIATE(project::ManifestV0);

}  // namespace folv::core
