#include "folv/project/manifest_schema.hpp"

#include <fmt/format.h>

#include "folv/core/log.hpp"
#include "folv/core/migrate.hpp"
#include "folv/core/text.hpp"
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

// The top-level object of a manifest, walked once: its members as a tree for the
// version decision and the current form, and the legacy form's reading of the same
// text alongside, whose first failure in the text is kept.
struct ManifestObject {
  core::Json document = core::Json::object();
  ManifestV0 legacy;
  bool has_id = false;
  bool has_name = false;
  std::optional<core::JsonError> legacy_error;
  core::TextPosition closed;  // just past the closing brace
};

// Whether the members read so far make a legacy manifest: no schema_version, or 0.
bool legacy_so_far(const core::Json& document) {
  const auto version = document.find("schema_version");
  return version == document.end() || (version->is_number_unsigned() && version->get<std::uint64_t>() == 0);
}

// Reads the member `key` of the legacy form when it is one, keeping its first failure.
void read_legacy_member(ManifestObject& object, std::string_view key, const core::Json& value, bool container,
                        core::TextPosition start, core::TextPosition end) {
  if (object.legacy_error || (key != "id" && key != "name")) return;
  auto text = core::read_json<std::string>(value);
  if (!text) {
    object.legacy_error = core::JsonError{std::move(text.error().text), container ? start : end};
    return;
  }
  (key == "id" ? object.legacy.id : object.legacy.name) = std::move(*text);
}

// Walks the object whose '{' is next. A syntax error is the walk's failure, unless the
// legacy form had failed before it in a text that is still legacy where it stops.
std::expected<ManifestObject, core::JsonError> walk_object(core::JsonTextReader& in) {
  ManifestObject object;
  auto fail = [&](core::JsonError syntax) -> std::expected<ManifestObject, core::JsonError> {
    if (object.legacy_error && legacy_so_far(object.document)) return std::unexpected(std::move(*object.legacy_error));
    return std::unexpected(std::move(syntax));
  };
  if (auto begun = in.begin_object(); !begun) return fail(std::move(begun.error()));
  for (bool first = true;; first = false) {
    auto key = in.next_key(first);
    if (!key) return fail(std::move(key.error()));
    if (!*key) break;
    const bool id = **key == "id";
    const bool name = **key == "name";
    if (!object.legacy_error && ((id && object.has_id) || (name && object.has_name)))
      object.legacy_error = in.error(core::read_error::duplicate_field(**key).text);
    object.has_id |= id;
    object.has_name |= name;
    if (auto colon = in.colon(); !colon) return fail(std::move(colon.error()));
    auto next = in.peek_value();
    if (!next) return fail(std::move(next.error()));
    const core::TextPosition start = in.position();
    auto value = in.value();
    if (!value) return fail(std::move(value.error()));
    read_legacy_member(object, **key, *value, *next == '[' || *next == '{', start, in.position());
    object.document[std::move(**key)] = std::move(*value);
  }
  object.closed = in.position();
  return object;
}

std::expected<Manifest, ProjectError> read_legacy(ManifestObject object, core::JsonTextReader& in) {
  if (object.legacy_error) return std::unexpected(ProjectError::json(std::move(*object.legacy_error)));
  for (const auto& [key, present] : {std::pair{"id", object.has_id}, std::pair{"name", object.has_name}}) {
    if (!present)
      return std::unexpected(
          ProjectError::json(core::JsonError{core::read_error::missing_field(key).text, object.closed}));
  }
  if (auto end = in.end(); !end) return std::unexpected(ProjectError::json(std::move(end.error())));
  return migrate_manifest_v0(std::move(object.legacy));
}

}  // namespace

std::expected<Manifest, ProjectError> parse_manifest(std::string_view text) {
  core::JsonTextReader in(text);
  auto first = in.peek_value();
  if (!first) return std::unexpected(ProjectError::json(std::move(first.error())));
  // Only an object can carry a version: anything else is the legacy form, read as it
  // stands in the text.
  if (*first != '{') {
    auto legacy = core::read_json_text<ManifestV0>(text);
    if (!legacy) return std::unexpected(ProjectError::json(std::move(legacy.error())));
    return migrate_manifest_v0(std::move(*legacy));
  }
  auto object = walk_object(in);
  if (!object) return std::unexpected(ProjectError::json(std::move(object.error())));
  if (legacy_so_far(object->document)) return read_legacy(std::move(*object), in);
  if (auto end = in.end(); !end) return std::unexpected(ProjectError::json(std::move(end.error())));
  const core::Json& version = object->document.at("schema_version");
  if (!version.is_number_unsigned() || version.get<std::uint64_t>() > UINT32_MAX) {
    return std::unexpected(ProjectError::corrupt(
        fmt::format("schema_version {} is not a version number", core::text::excerpt(core::write_json(version)))));
  }
  const auto found = static_cast<std::uint32_t>(version.get<std::uint64_t>());
  if (found > kSchemaVersion) return std::unexpected(ProjectError::schema_too_new(found, kSchemaVersion));
  return read_current(std::move(object->document));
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
