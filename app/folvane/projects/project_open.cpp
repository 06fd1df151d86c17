#include "folvane/projects/project_open.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "folv/core/file_name.hpp"
#include "folv/plan/folding_turn.hpp"
#include "folv/project/hash.hpp"
#include "folv/project/input_checks.hpp"
#include "folv/project/project.hpp"
#include "folvane/commands/new_job.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/projects/cache_file.hpp"
#include "folvane/projects/content_check.hpp"
#include "folvane/projects/file_reading.hpp"
#include "folvane/projects/project_save.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
namespace project = folv::project;
using E = PersistenceError;

constexpr std::string_view kDataPrefix = "data/";

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "{16 hex digits}-{plain name}" splits into the two; any other name is the plain name
// alone.
std::pair<std::optional<std::string_view>, std::string_view> split_hash_prefix(std::string_view name) {
  const std::size_t hyphen = name.find('-');
  if (hyphen == project::kShortHashLength &&
      std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(hyphen), is_hex_digit))
    return {name.substr(0, hyphen), name.substr(hyphen + 1)};
  return {std::nullopt, name};
}

// The input's content: from the archive into the cache, or still where the job records
// it, in both cases checked against its hash.
std::expected<void, E> place_input(core::Input& input, const project::Project& record,
                                   const std::filesystem::path& cache_root) {
  if (!is_sha256_hex(input.hash_hex)) return std::unexpected(E::InvalidHash{input.filename, input.hash_hex});
  const std::string key(project::short_hash(input.hash_hex));
  const auto held = record.inputs.find(key);
  if (held == record.inputs.end()) {
    auto hash = file_sha256_hex(input.stored_path);
    if (!hash) return std::unexpected(E::InputMissing{input.filename, input.stored_path});
    if (*hash != input.hash_hex) return std::unexpected(E::HashMismatch{input.filename, input.hash_hex, *hash});
    return {};
  }
  const auto& [extension, bytes] = held->second;
  if (auto verified = verify_content_hash(input.filename, input.hash_hex, bytes); !verified) return verified;
  if (!is_safe_extension(extension))
    return std::unexpected(
        E::InvalidEntry{std::string(E::kUnsafeExtension), fmt::format("inputs/{}.{}", key, extension)});
  const std::filesystem::path cached = cache_root / "inputs" / fmt::format("{}.{}", input.hash_hex, extension);
  if (auto written = write_cache_file(cached, bytes, input.hash_hex); !written) return written;
  input.stored_path = path_text(cached);
  return {};
}

// The archive's data file data/`name` into the data cache, named by its content: hashed
// as it streams by, then streamed into the cache unless the cache holds it already. It is
// never held whole.
std::expected<void, E> place_archived_data_file(const project::ArchivedDataFiles& archived, std::string_view name,
                                                std::string& stored, const std::filesystem::path& cache_root) {
  const CacheContent content = [&](const auto& sink) -> std::expected<void, E> {
    if (auto read = archived.read(name, sink); !read) return std::unexpected(E::ProjectFile{std::move(read.error())});
    return {};
  };
  core::Sha256Stream digest;
  auto hashed = content([&](std::string_view piece) {
    digest.update(piece);
    return true;
  });
  if (!hashed) return hashed;
  const std::string hash = std::move(digest).finish();
  const std::string short_hash = hash.substr(0, project::kShortHashLength);
  const auto [prefix, plain] = split_hash_prefix(name);
  if (prefix && *prefix != short_hash) return std::unexpected(E::InvalidEntry{std::string(E::kHashNotInName), stored});
  if (!is_plain_file_name(plain))
    return std::unexpected(E::InvalidEntry{std::string(E::kNotPlainFileName), std::string(plain)});
  const std::filesystem::path cached = cache_root / "data" / short_hash / plain;
  if (auto written = write_cache_file(cached, content, hash); !written) return written;
  stored = path_text(cached);
  return {};
}

// The data source's file: from the archive into the data cache. A path that names no
// entry of the archive is never opened, wherever it points: a project carries its data
// file, and one it does not carry is chosen again by the user.
std::expected<void, E> place_data_file(core::Job& job, const project::Project& record,
                                       const std::filesystem::path& cache_root) {
  std::string* stored = data_source_path(job);
  if (!stored) return {};
  const std::string_view path = *stored;
  if (path.starts_with(kDataPrefix)) {
    const std::string name(path.substr(kDataPrefix.size()));
    if (record.archived_data.contains(name))
      return place_archived_data_file(record.archived_data, name, *stored, cache_root);
  }
  // The last component names the file, also when the path ends in a separator.
  const auto name = core::last_path_component(*stored);
  return std::unexpected(E::DataMissing{path_text(std::filesystem::path(name ? *name : *stored))});
}

}  // namespace

bool is_safe_extension(std::string_view extension) {
  return !extension.empty() && std::ranges::all_of(extension, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

std::expected<core::Job, PersistenceError> job_from_manifest(const project::Manifest& manifest) {
  core::Job job = new_job(core::Ulid::generate());
  core::copy_pairs(project::kJobSettings, manifest, job);
  job.inputs.clear();
  for (const project::InputEntry& entry : manifest.inputs) {
    auto input = project::input_from_entry(entry);
    if (!input) return std::unexpected(E::ProjectFile{std::move(input.error())});
    job.inputs.push_back(std::move(*input));
  }
  return job;
}

std::expected<OpenedJob, PersistenceError> load_project(const std::filesystem::path& path,
                                                        const std::filesystem::path& cache_root) {
  auto record = project::open_project(path);
  if (!record) return std::unexpected(E::ProjectFile{std::move(record.error())});
  core::Job job;
  if (record->job) {
    job = std::move(*record->job);
  } else if (!record->manifest.page_assignments.empty()) {
    return std::unexpected(E::PredatesJobJson{std::string(E::kManualPageAssignments)});
  } else {
    auto rebuilt = job_from_manifest(record->manifest);
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    job = std::move(*rebuilt);
  }
  for (core::Input& input : job.inputs) {
    if (auto placed = place_input(input, *record, cache_root); !placed)
      return std::unexpected(std::move(placed.error()));
  }
  if (auto checked = project::check_inputs(job, *record); !checked)
    return std::unexpected(E::ProjectFile{std::move(checked.error())});
  if (auto placed = place_data_file(job, *record, cache_root); !placed)
    return std::unexpected(std::move(placed.error()));
  folv::plan::settle_picked_turn(job);
  return OpenedJob{std::move(job), std::move(record->notices)};
}

}  // namespace folvane
