#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "folv/core/file_name.hpp"
#include "folv/core/log.hpp"
#include "folv/core/migrate.hpp"
#include "folv/core/text.hpp"
#include "folv/io/zip_reader.hpp"
#include "folv/plan/carry_over.hpp"
#include "folv/project/hash.hpp"
#include "folv/project/manifest_schema.hpp"
#include "folv/project/project.hpp"

namespace folv::project {
namespace {

constexpr std::string_view kInputs = "inputs/";
constexpr std::string_view kData = "data/";
constexpr std::string_view kMissingManifest = "Missing manifest.json";

using io::ZipReader;

auto log() { return core::logger("folv_projectfile::project"); }

ProjectError too_large(std::string_view name, std::uint64_t size, std::uint64_t max) {
  return ProjectError::corrupt(
      fmt::format("entry '{}' is too large ({} bytes; max {} bytes)", core::text::excerpt(name), size, max));
}

// The reader's failure with an entry named `name`, as the project's error.
ProjectError entry_error(io::ZipError error, std::string_view name) {
  switch (error.kind) {
    case io::ZipError::Kind::Io: return ProjectError::io(std::move(error.text));
    case io::ZipError::Kind::Zip: return ProjectError::zip(std::move(error.text));
    case io::ZipError::Kind::TooLarge: break;
  }
  return too_large(name, error.size, error.max);
}

// An entry of one of the kinds an open reads: below `prefix`, and no directory.
bool is_file_under(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && !name.ends_with('/');
}

// The entry's bytes when it declares at most `max`.
std::expected<std::string, ProjectError> read_bounded(const ZipReader& zip, std::uint64_t index, std::string_view name,
                                                      std::uint64_t max) {
  auto bytes = zip.read_whole(index, max);
  if (!bytes) return std::unexpected(entry_error(std::move(bytes.error()), name));
  return std::move(*bytes);
}

std::expected<std::string, ProjectError> read_text(const ZipReader& zip, std::uint64_t index, std::string_view name) {
  auto text = read_bounded(zip, index, name, kMaxJsonEntryBytes);
  if (text && core::text::utf8_lossy(*text) != *text)
    return std::unexpected(ProjectError::io("stream did not contain valid UTF-8"));
  return text;
}

std::expected<Manifest, ProjectError> read_manifest(const ZipReader& zip) {
  auto index = zip.locate("manifest.json");
  if (!index || !*index) return std::unexpected(ProjectError::corrupt(std::string(kMissingManifest)));
  auto text = read_text(zip, **index, "manifest.json");
  if (!text) {
    // The entry exists but cannot be opened (an encrypted manifest, among others).
    if (text.error().kind() == ProjectError::Kind::Zip)
      return std::unexpected(ProjectError::corrupt(std::string(kMissingManifest)));
    return std::unexpected(std::move(text.error()));
  }
  return parse_manifest(*text);
}

// What the operator is told of a job whose fields and barcodes fit their cards where an
// earlier layout stood them as well as where they print, `off_pt` apart.
std::string unsure_placement_notice(std::string_view job, double off_pt) {
  return fmt::format(
      "The job '{}' was saved by an earlier version, and its data-merge fields and barcodes fit their cards both where "
      "it placed the cards and where they stand now: if they were laid out on the earlier cards, they print up to {} "
      "mm off. Check them on the sheet before printing.",
      job, core::text::fixed(off_pt * 25.4 / 72, 1));
}

// job.json, when the archive holds one. A job saved before its placements stood on the cells
// as they print has them carried over to its cells, or a notice when that cannot be told.
std::expected<std::optional<core::Job>, ProjectError> read_job(const ZipReader& zip, std::string_view project,
                                                               std::uint32_t schema_version,
                                                               std::vector<std::string>& notices) {
  auto index = zip.locate("job.json");
  if (!index) return std::unexpected(entry_error(std::move(index.error()), "job.json"));
  if (!*index) return std::nullopt;
  auto text = read_text(zip, **index, "job.json");
  if (!text) return std::unexpected(std::move(text.error()));
  auto document = core::parse_json(*text);
  if (!document) return std::unexpected(ProjectError::json(std::move(document.error())));
  log_legacy_profile_migration(core::migrate_output_profile_id(*document), project);
  log_page_range_migration(core::migrate_page_range_all(*document), project);
  auto job = core::read_json<core::Job>(*document);
  if (!job) return std::unexpected(ProjectError::json(std::move(job.error().text)));
  if (schema_version >= kPlacedCentredSchema) return std::move(*job);
  // A job laid out on an earlier layout of its cells keeps its fields and marks on them.
  const plan::StoredLayout stored =
      schema_version >= kPlacedAtGripperSchema ? plan::StoredLayout::AtGripper : plan::StoredLayout::Unknown;
  const plan::CarryOver carried = plan::carry_over_to_packed_cells(*job, stored);
  if (carried.moved > 0) {
    log()->info("Project '{}': {} data-merge field(s), barcode(s) and mark(s) moved with their packed cells", project,
                carried.moved);
  }
  if (carried.unsure_by_pt > 0) notices.push_back(unsure_placement_notice(job->name, carried.unsure_by_pt));
  return std::move(*job);
}

// Stem and extension of an input entry's file name: "<hash>.<ext>", both not empty.
std::optional<std::pair<std::string, std::string>> input_key(std::string_view name) {
  const auto file = core::last_path_component(name);
  if (!file) return std::nullopt;
  const std::string_view extension = core::file_extension(*file);
  if (extension.empty()) return std::nullopt;
  return std::pair{std::string(file->substr(0, file->size() - extension.size() - 1)), std::string(extension)};
}

// An inputs/ entry to read: its position in the listing and the parts of its name.
struct InputFile {
  std::uint64_t index = 0;
  std::string hash;
  std::string extension;
};

// The listing's inputs/ entries that the inputs of the manifest or of job.json refer to,
// in archive order: for each input's short hash the last entry named
// "{short hash}.{extension}" at any depth below inputs/, the one an opened record keeps
// under that hash. No other inputs/ entry is read, but one not named so (inputs/abc,
// inputs/.pdf) is refused, the first in listing order, as no save writes one.
std::expected<std::vector<InputFile>, ProjectError> referenced_input_files(const Project& project,
                                                                           const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (is_file_under(name, kInputs) && !input_key(name)) {
      return std::unexpected(ProjectError::corrupt(
          fmt::format("input entry '{}' is not named '<hash>.<ext>'", core::text::excerpt(name))));
    }
  }
  std::unordered_set<std::string_view> hashes;
  for (const InputEntry& entry : project.manifest.inputs) hashes.insert(short_hash(entry.hash));
  if (project.job) {
    for (const core::Input& input : project.job->inputs) hashes.insert(short_hash(input.hash_hex));
  }
  std::vector<InputFile> files;
  for (std::uint64_t i = names.size(); i-- > 0;) {
    if (!is_file_under(names[i], kInputs)) continue;
    auto key = input_key(names[i]);
    if (hashes.erase(key->first) == 0) continue;
    files.push_back(InputFile{i, std::move(key->first), std::move(key->second)});
  }
  std::ranges::reverse(files);
  return files;
}

// Refuses an archive whose entries that an open reads (manifest.json, job.json, the
// referenced `inputs` and the data files) declare more than the whole project may hold,
// before any of them is inflated. Entries above the per-file bound are counted at that
// bound: they fail on their own, in the order of the passes.
std::expected<void, ProjectError> check_total(const ZipReader& zip, const std::vector<std::string>& names,
                                              const std::vector<InputFile>& inputs) {
  std::uint64_t total = 0;
  auto count = [&](std::uint64_t index) -> std::expected<void, ProjectError> {
    auto stat = zip.stat(index);
    if (!stat) return std::unexpected(entry_error(std::move(stat.error()), names[index]));
    total += std::min(stat->size, kMaxProjectFileBytes + 1);
    return {};
  };
  for (std::uint64_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (name != "manifest.json" && name != "job.json" && !is_file_under(name, kData)) continue;
    if (auto counted = count(i); !counted) return counted;
  }
  for (const InputFile& file : inputs) {
    if (auto counted = count(file.index); !counted) return counted;
  }
  if (total > kMaxProjectBytes) {
    return std::unexpected(ProjectError::corrupt(
        fmt::format("the entries declare {} bytes in all; a project holds at most {} bytes", total, kMaxProjectBytes)));
  }
  return {};
}

// The position of the entry named `name`, which the listing holds.
std::expected<std::uint64_t, ProjectError> locate_file_entry(const ZipReader& zip, std::string_view name) {
  auto index = zip.locate(name);
  if (!index) return std::unexpected(entry_error(std::move(index.error()), name));
  if (!*index) return std::unexpected(ProjectError::zip(fmt::format("no entry named {}", core::text::excerpt(name))));
  return **index;
}

}  // namespace

std::expected<void, ProjectError> ArchivedDataFiles::read(std::string_view name,
                                                          const io::ZipReader::Sink& sink) const {
  const std::string entry = fmt::format("{}{}", kData, name);
  const auto found = index_.find(std::string(name));
  if (found == index_.end()) return std::unexpected(ProjectError::zip(fmt::format("no entry named {}", entry)));
  if (auto read = zip_->read(found->second, kMaxProjectFileBytes, sink); !read)
    return std::unexpected(entry_error(std::move(read.error()), entry));
  return {};
}

std::expected<Project, ProjectError> open_project(const std::filesystem::path& path) {
  log()->info("Opening project file: {}", core::text::utf8_lossy(path.native()));
  auto opened = ZipReader::open(path);
  if (!opened) return std::unexpected(entry_error(std::move(opened.error()), ""));
  const auto zip = std::make_shared<const ZipReader>(std::move(*opened));

  Project project;
  auto manifest = read_manifest(*zip);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  project.manifest = std::move(*manifest);
  auto job = read_job(*zip, project.manifest.name, project.manifest.schema_version, project.notices);
  if (!job) return std::unexpected(std::move(job.error()));
  project.job = std::move(*job);

  std::vector<std::string> names;
  names.reserve(zip->count());
  for (std::uint64_t i = 0; i < zip->count(); ++i) {
    auto name = zip->open_name(i);
    if (!name) return std::unexpected(entry_error(std::move(name.error()), ""));
    names.push_back(std::move(*name));
  }
  auto inputs = referenced_input_files(project, names);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  if (auto total = check_total(*zip, names, *inputs); !total) return std::unexpected(std::move(total.error()));

  for (InputFile& file : *inputs) {
    auto bytes = read_bounded(*zip, file.index, names[file.index], kMaxProjectFileBytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    project.inputs.emplace(std::move(file.hash), InputContent{std::move(file.extension), std::move(*bytes)});
  }
  // Data files are left in the archive for the one a job uses, and thumbnails too:
  // nothing of the application shows them. Reading them would only spend memory.
  project.archived_data.zip_ = zip;
  for (const std::string& name : names) {
    if (!is_file_under(name, kData)) continue;
    auto index = locate_file_entry(*zip, name);
    if (!index) return std::unexpected(std::move(index.error()));
    auto stat = zip->stat(*index);
    if (!stat) return std::unexpected(entry_error(std::move(stat.error()), name));
    if (stat->size > kMaxProjectFileBytes) return std::unexpected(too_large(name, stat->size, kMaxProjectFileBytes));
    project.archived_data.index_.insert_or_assign(name.substr(kData.size()), *index);
  }

  log()->info("Loaded project '{}': {} inputs, {} thumbnails, job={}", project.manifest.name, project.inputs.size(),
              project.thumbnails.size(), project.job.has_value());
  project.path = path;
  project.dirty = false;
  return project;
}

}  // namespace folv::project
