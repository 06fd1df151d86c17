#include "folvane/projects/project_save.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "folv/core/digest.hpp"
#include "folv/core/file_name.hpp"
#include "folv/core/text.hpp"
#include "folv/project/hash.hpp"
#include "folv/project/manifest_schema.hpp"
#include "folv/project/project.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/projects/content_check.hpp"
#include "folvane/projects/file_reading.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
namespace project = folv::project;
using E = PersistenceError;

// A project record as every save starts it: a new id, dated `now`, the job's name.
project::Project fresh_project(const core::Job& job, core::UtcTime now) {
  project::Project record;
  record.manifest = project::migrate_manifest_v0({core::Ulid::generate().to_string(), job.name});
  record.manifest.created_at = now;
  record.manifest.modified_at = now;
  return record;
}

// The last normal component of a data source's path, as UTF-8; none for a root, for a
// last component "..", and for a name that is not UTF-8.
std::optional<std::string> data_file_name(const std::filesystem::path& path) {
  const auto last = core::last_path_component(path.native());
  if (!last || core::text::utf8_lossy(*last) != *last) return std::nullopt;
  return std::string(*last);
}

// The input's bytes: its stored copy, or where that cannot be read (the cache was
// cleared), the file it was added from when that still holds what was added.
std::expected<std::string, E> input_content(const core::Input& input, const InputOriginPaths& origins) {
  auto content = read_file_at_most(input.stored_path, project::kMaxProjectFileBytes);
  if (content) return std::move(*content);
  if (const auto* large = std::get_if<FileTooLarge>(&content.error()))
    return std::unexpected(E::InputTooLarge{large->size, input.filename});
  E::ReadInput unreadable{input.filename, std::get<std::error_code>(content.error()).message(), std::nullopt};
  const auto origin = origins.find(input.id);
  if (origin == origins.end()) return std::unexpected(std::move(unreadable));
  unreadable.origin = origin->second;
  auto original = read_file_at_most(origin->second, project::kMaxProjectFileBytes);
  if (!original || core::sha256_hex(*original) != input.hash_hex) return std::unexpected(std::move(unreadable));
  return std::move(*original);
}

// The input files: one archive entry per distinct content, each stored path rewritten to
// name its entry.
std::expected<void, E> take_inputs(core::Job& copy, project::Project& record, const InputOriginPaths& origins) {
  // Short hash → the full hash and the name of the input that brought the content in.
  std::unordered_map<std::string, std::pair<std::string, std::string>> taken;
  for (core::Input& input : copy.inputs) {
    if (!is_sha256_hex(input.hash_hex)) return std::unexpected(E::InvalidHash{input.filename, input.hash_hex});
    auto content = input_content(input, origins);
    if (!content) return std::unexpected(std::move(content.error()));
    if (auto verified = verify_content_hash(input.filename, input.hash_hex, *content); !verified)
      return std::unexpected(std::move(verified.error()));

    std::string key(project::short_hash(input.hash_hex));
    const std::string_view extension = project::input_extension(input.kind);
    const auto [it, added] = taken.try_emplace(key, input.hash_hex, input.filename);
    if (added) {
      record.inputs.emplace(key, project::InputContent{std::string(extension), std::move(*content)});
    } else if (it->second.first != input.hash_hex) {
      return std::unexpected(E::ShortHashClash{input.filename, it->second.second, key});
    }
    record.dirty = true;
    input.stored_path = fmt::format("inputs/{}.{}", key, extension);
  }
  return {};
}

// The data source's file, under "data/{short hash}-{name}".
std::expected<void, E> take_data_file(core::Job& copy, project::Project& record) {
  std::string* stored = data_source_path(copy);
  if (!stored) return {};
  const std::filesystem::path path = *stored;
  const auto name = data_file_name(path);
  if (!name) return std::unexpected(E::DataMissing{path_text(path)});
  auto content = read_file_at_most(path, project::kMaxProjectFileBytes);
  if (!content) {
    if (const auto* large = std::get_if<FileTooLarge>(&content.error()))
      return std::unexpected(E::DataTooLarge{large->size, *name});
    return std::unexpected(cannot_read_data_file_error(*name, path, std::get<std::error_code>(content.error())));
  }
  std::string entry = fmt::format("{}-{}", project::short_content_hash(*content), *name);
  *stored = "data/" + entry;
  record.data_files.insert_or_assign(std::move(entry), std::move(*content));
  return {};
}

}  // namespace

std::string* data_source_path(core::Job& job) {
  if (!job.vdp || !job.vdp->source) return nullptr;
  return std::visit([](auto& source) { return &source.stored_path; }, *job.vdp->source);
}

std::expected<void, PersistenceError> save_project(const core::Job& job, const std::filesystem::path& path,
                                                   const InputOriginPaths& origins) {
  core::Job copy = job;
  project::Project record = fresh_project(copy, core::UtcTime::now());
  if (auto inputs = take_inputs(copy, record, origins); !inputs) return inputs;
  if (auto data = take_data_file(copy, record); !data) return data;
  project::manifest_from_job(record, copy);
  for (const core::Input& input : copy.inputs) record.manifest.inputs.push_back(project::input_entry_from_input(input));
  if (auto saved = record.save(path); !saved) return std::unexpected(E::ProjectFile{std::move(saved.error())});
  return {};
}

}  // namespace folvane
