/*
 * Packs a template and an optional thumbnail into a ZIP archive and reads such an archive back. An
 * export serializes and zips wholly in memory before it touches the target. An import reads each
 * entry under a byte limit, and the template's text then passes through UTF-8 check, parsing,
 * schema check, migration and the record reader, each step relying on the one before. Failures of
 * either direction come back as a `TemplateError`.
 */
#include "folv/templates/archive.hpp"

#include <fmt/format.h>

#include <folv/core/json.hpp>
#include <folv/core/log.hpp>
#include <folv/core/migrate.hpp>
#include <folv/core/text.hpp>
#include <folv/io/atomic_file.hpp>
#include <folv/io/zip_reader.hpp>
#include <folv/io/zip_writer.hpp>

#include "template_json.hpp"

namespace folv::templates {
namespace {

// Export and import share these two names. With another template name, archives already written
// would be refused as lacking a template; with another thumbnail name, they would import without
// their picture.
constexpr std::string_view template_entry = "template.json";
constexpr std::string_view thumbnail_entry = "thumbnail.png";

auto log() { return core::logger("folv_templates::io"); }

// For messages only: the conversion is lossy, so the result need not name the same file as the
// path.
std::string shown(const std::filesystem::path& path) { return core::text::utf8_lossy(path.native()); }

TemplateError missing_template(const std::filesystem::path& path) {
  return TemplateError::invalid(fmt::format("Missing '{}' in archive {}", template_entry, shown(path)));
}

// A meta.schema_version above the supported one, when the document has one as an
// integer. Anything else is left to the record's reader.
std::optional<TemplateError> schema_check(const core::Json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto meta = document.find("meta");
  if (meta == document.end() || !meta->is_object()) return std::nullopt;
  const auto version = meta->find("schema_version");
  // A negative or fractional version is not an unsigned number and so passes on to the reader too.
  if (version == meta->end() || !version->is_number_unsigned()) return std::nullopt;
  const auto found = version->get<std::uint64_t>();
  // A version beyond 32 bits fails in the reader, which wants a u32.
  if (found <= template_schema_version || found > UINT32_MAX) return std::nullopt;
  // The test above keeps `found` within 32 bits, so the cast loses nothing.
  return TemplateError::unsupported_schema(static_cast<std::uint32_t>(found), template_schema_version);
}

// Works on the raw document because the migration is logged before a Template exists; a document
// with no textual name gives "?" instead of an error.
std::string name_in(const core::Json& document) {
  if (document.is_object()) {
    const auto meta = document.find("meta");
    if (meta != document.end() && meta->is_object()) {
      const auto name = meta->find("name");
      if (name != meta->end() && name->is_string()) return name->get<std::string>();
    }
  }
  return "?";
}

// The entry's bytes when it declares at most `limit`; the reader never inflates more
// than that.
std::expected<std::string, TemplateError> read_entry(const io::ZipReader& archive, std::uint64_t index,
                                                     std::string_view entry, std::uint64_t limit,
                                                     const std::filesystem::path& path) {
  auto bytes = archive.read_whole(index, limit);
  if (bytes) return std::move(*bytes);
  io::ZipError& error = bytes.error();
  // The first two kinds pass on the reader's own text; an oversized entry leaves the switch for a
  // message that gives both sizes.
  switch (error.kind) {
    case io::ZipError::Kind::Io: return std::unexpected(TemplateError::io(std::move(error.text)));
    case io::ZipError::Kind::Zip: return std::unexpected(TemplateError::zip(std::move(error.text)));
    case io::ZipError::Kind::TooLarge: break;
  }
  return std::unexpected(TemplateError::invalid(
      fmt::format("'{}' in archive {} is {} bytes, more than {}", entry, shown(path), error.size, error.max)));
}

std::expected<Template, TemplateError> read_template(const io::ZipReader& archive, const std::filesystem::path& path) {
  const auto index = archive.locate(template_entry);
  // A failed lookup and an entry that is not there are reported alike, as a missing template.
  if (!index || !*index) return std::unexpected(missing_template(path));
  auto text = read_entry(archive, **index, template_entry, max_template_json_bytes, path);
  if (!text) {
    // A ZIP-level failure on this entry also counts as a missing template, while I/O failures and
    // an oversized entry keep their own message.
    if (text.error().kind() == TemplateError::Kind::Zip) return std::unexpected(missing_template(path));
    return std::unexpected(std::move(text.error()));
  }
  // The lossy conversion changes the text only where it is not valid UTF-8, so any difference
  // means bad bytes.
  if (core::text::utf8_lossy(*text) != *text)
    return std::unexpected(TemplateError::io("stream did not contain valid UTF-8"));

  auto document = core::parse_json(*text);
  if (!document) return std::unexpected(TemplateError::json(document.error().message()));
  // Runs before the record reader, so that a document of a newer schema is refused for its version
  // and not for some field the reader does not understand.
  if (auto refused = schema_check(*document)) return std::unexpected(std::move(*refused));
  // Has to come before the deserialization, which reads the migrated document.
  if (core::migrate_output_profile_id(*document)) {
    log()->info("Template '{}': legacy ULID output profile replaced by '{}'", name_in(*document), "coated-fogra39");
  }
  auto tpl = deserialize_template(*document);
  if (!tpl) return std::unexpected(TemplateError::json(tpl.error().message()));
  return std::move(*tpl);
}

// The archive of the template's text and its thumbnail, in memory. Failures are Zip.
std::expected<std::string, TemplateError> archive_bytes(std::string_view json,
                                                        const std::optional<Thumbnail>& thumbnail) {
  using Method = io::ZipWriter::Method;
  auto failed = [](io::ZipError error) { return std::unexpected(TemplateError::zip(std::move(error.text))); };
  std::string bytes;
  auto zip = io::ZipWriter::begin(bytes);
  if (!zip) return failed(std::move(zip.error()));
  if (auto added = zip->add(template_entry, json, Method::Deflate); !added) return failed(std::move(added.error()));
  if (thumbnail) {
    // Stored as it is, since PNG data is already compressed and deflating it again would gain next
    // to nothing.
    if (auto added = zip->add(thumbnail_entry, *thumbnail, Method::Stored); !added)
      return failed(std::move(added.error()));
  }
  // A ZIP ends with its central directory, so `bytes` is no complete archive until this has
  // succeeded.
  if (auto finished = zip->finish(); !finished) return failed(std::move(finished.error()));
  return bytes;
}

}  // namespace

std::expected<void, TemplateError> export_template(const Template& tpl, const std::optional<Thumbnail>& thumbnail,
                                                   const std::filesystem::path& target) {
  log()->info("Exporting template '{}' to {}", tpl.meta.name, shown(target));
  auto json = serialize_template(tpl);
  if (!json) return std::unexpected(std::move(json.error()));
  auto bytes = archive_bytes(*json, thumbnail);
  if (!bytes) return std::unexpected(std::move(bytes.error()));

  // The file is created only now, so a failure to serialize or to zip leaves the target as it was.
  auto file = io::AtomicFile::create(target);
  if (!file) return std::unexpected(TemplateError::io(file.error().text()));
  if (auto written = file->write(*bytes); !written) return std::unexpected(TemplateError::io(written.error().text()));
  if (auto committed = file->commit(); !committed) return std::unexpected(TemplateError::io(committed.error().text()));
  log()->debug("Template exported OK");
  return {};
}

std::expected<std::pair<Template, std::optional<Thumbnail>>, TemplateError> import_template(
    const std::filesystem::path& path) {
  log()->info("Importing template from {}", shown(path));
  auto archive = io::ZipReader::open(path);
  if (!archive) {
    if (archive.error().kind == io::ZipError::Kind::Io)
      return std::unexpected(TemplateError::io(std::move(archive.error().text)));
    return std::unexpected(TemplateError::zip(std::move(archive.error().text)));
  }
  auto tpl = read_template(*archive, path);
  if (!tpl) return std::unexpected(std::move(tpl.error()));

  std::optional<Thumbnail> thumbnail;
  auto index = archive->locate(thumbnail_entry);
  // The outer result tells whether the lookup worked, the inner one whether the entry exists. An
  // archive without a thumbnail imports with none, but a thumbnail that cannot be read or is too
  // large fails the whole import.
  if (!index) return std::unexpected(TemplateError::zip(std::move(index.error().text)));
  if (*index) {
    auto bytes = read_entry(*archive, **index, thumbnail_entry, max_thumbnail_bytes, path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    thumbnail = std::move(*bytes);
  }
  log()->debug("Template '{}' imported OK", tpl->meta.name);
  return std::pair{std::move(*tpl), std::move(thumbnail)};
}

}  // namespace folv::templates
