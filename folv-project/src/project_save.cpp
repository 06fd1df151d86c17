/*
 * Writes a project held in memory to one ZIP archive at a target path. Project::save stamps the
 * modification time, clears leftovers beside the target, creates an io::AtomicFile there, hands it
 * to write_archive and commits it once the archive is finished. write_archive serializes the
 * manifest and job, checks the total size, then adds the entries and finishes the archive.
 * Failures come back as ProjectError values, and the project's path and dirty flag change only
 * after the commit has succeeded.
 */
#include <fmt/format.h>

#include "folv/core/log.hpp"
#include "folv/core/text.hpp"
#include "folv/core/version.hpp"
#include "folv/io/atomic_file.hpp"
#include "folv/io/stale_temporaries.hpp"
#include "folv/io/zip_writer.hpp"
#include "folv/project/entry_text.hpp"
#include "folv/project/project.hpp"

namespace folv::project {
namespace {

auto save_log() { return core::logger("folv_projectfile::project"); }

// The result can differ from the real path where its bytes are not valid UTF-8, so use it for logs
// and messages, not for opening files.
std::string shown(const std::filesystem::path& path) { return core::text::utf8_lossy(path.native()); }

// The bytes of the entries that the reader reads back; thumbnails are never read.
std::uint64_t readable_bytes(const Project& project, std::uint64_t json_bytes) {
  std::uint64_t total = json_bytes;
  for (const auto& [key, content] : project.inputs) total += content.bytes.size();
  for (const auto& [key, bytes] : project.data_files) total += bytes.size();
  return total;
}

// The writer's failure to write the file is Io with the system's text; any other is Zip.
ProjectError archive_error(io::ZipError error) {
  if (error.kind == io::ZipError::Kind::Io) return ProjectError::io(std::move(error.text));
  return ProjectError::zip(std::move(error.text));
}

std::expected<void, ProjectError> write_archive(const Project& project, io::AtomicFile& file) {
  using io::ZipWriter;
  using Method = ZipWriter::Method;
  auto manifest = serialize_manifest(project.manifest);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  std::optional<std::string> job;
  if (project.job) {
    auto text = serialize_job_projectfile(*project.job);
    if (!text) return std::unexpected(std::move(text.error()));
    job = std::move(*text);
  }
  // An absent job counts as 0: a 2,000-byte manifest, no job and one 10,000-byte input give
  // 12,000. A total equal to kMaxProjectBytes still passes. The check stands before
  // ZipWriter::begin, so a project that is too large is refused before an archive is started.
  const std::uint64_t total = readable_bytes(project, manifest->size() + (job ? job->size() : 0));
  if (total > kMaxProjectBytes) {
    return std::unexpected(ProjectError(ProjectError::Message{fmt::format(
        "the project's files hold {} bytes; a project file holds at most {} bytes in all", total, kMaxProjectBytes)}));
  }
  // Held in a named local because the archive still needs these bytes at finish; a temporary would
  // be gone by then.
  const std::string created_at = project.manifest.created_at.to_string("+00:00");

  auto zip = ZipWriter::begin(file);
  if (!zip) return std::unexpected(archive_error(std::move(zip.error())));
  // libzip copies the names; the bytes must live until the archive is finished.
  auto add = [&](std::string_view name, std::string_view bytes, Method method) -> std::expected<void, ProjectError> {
    if (auto added = zip->add(name, bytes, method); !added) return std::unexpected(archive_error(std::move(added.error())));
    return {};
  };

  if (auto added = add("manifest.json", *manifest, Method::Deflate); !added) return added;
  if (job) {
    if (auto added = add("job.json", *job, Method::Deflate); !added) return added;
  }
  for (const auto& [key, content] : project.inputs) {
    // Key "a1" with extension "pdf" becomes "inputs/a1.pdf". The formatted name may be a
    // temporary, unlike the bytes.
    if (auto added = add(fmt::format("inputs/{}.{}", key, content.extension), content.bytes, Method::Stored); !added)
      return added;
  }
  for (const auto& [key, bytes] : project.data_files) {
    if (auto added = add("data/" + key, bytes, Method::Deflate); !added) return added;
  }
  for (const auto& [key, bytes] : project.thumbnails) {
    if (auto added = add("thumbnails/" + key, bytes, Method::Stored); !added) return added;
  }
  if (auto added = add("meta/app_version.txt", core::kAppVersion, Method::Stored); !added) return added;
  if (auto added = add("meta/created_at.txt", created_at, Method::Stored); !added) return added;
  if (auto finished = zip->finish(); !finished) return std::unexpected(archive_error(std::move(finished.error())));
  return {};
}

}  // namespace

std::expected<void, ProjectError> Project::save(const std::filesystem::path& target) {
  save_log()->info("Saving project '{}' to {}", manifest.name, shown(target));
  // Set before write_archive serializes the manifest; set later, the new time would be missing
  // from the file.
  manifest.modified_at = core::UtcTime::now();

  // What an earlier save killed mid-write left beside the archive.
  io::remove_stale_temporaries(target);
  // A failure to write names the file: "I/O error: /a/job.folv: No space left on device".
  const auto naming_target = [&](ProjectError error) {
    // Only Io errors get the path in front; Zip errors and the size message pass through
    // unchanged.
    if (const auto* io = std::get_if<ProjectError::Io>(&error.detail())) {
      return ProjectError::io(fmt::format("{}: {}", shown(target), io->text));
    }
    return error;
  };
  auto file = io::AtomicFile::create(target);
  if (!file) return std::unexpected(naming_target(ProjectError::io(file.error().cause())));
  if (auto written = write_archive(*this, *file); !written) return std::unexpected(naming_target(written.error()));
  if (auto committed = file->commit(); !committed) {
    return std::unexpected(naming_target(ProjectError::io(committed.error().cause())));
  }

  // Reached only after a successful commit: an earlier return keeps the old path and leaves a
  // dirty project marked dirty.
  path = target;
  dirty = false;
  save_log()->debug("Project saved OK to {}", shown(target));
  return {};
}

}  // namespace folv::project
