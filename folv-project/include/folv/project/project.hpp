// The project archive: one ZIP file holding a whole job with every file it needs, and
// its in-memory record. Entries, in the order written: manifest.json and job.json
// (deflated pretty JSON), "inputs/{short hash}.{extension}" (stored), "data/{name}"
// (deflated), "thumbnails/{name}" (stored), meta/app_version.txt and
// meta/created_at.txt (stored). Every entry is dated 1980-01-01 00:00:00 with mode
// 100644; there are no directory entries, comments or encryption.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "folv/core/job.hpp"
#include "folv/io/zip_reader.hpp"
#include "folv/project/error.hpp"
#include "folv/project/manifest.hpp"

namespace folv::project {

// The largest input, data or thumbnail file an archive holds.
inline constexpr std::uint64_t kMaxProjectFileBytes = 536'870'912;
// The largest manifest.json or job.json that an open reads.
inline constexpr std::uint64_t kMaxJsonEntryBytes = 64ull << 20;
// The most bytes the entries that an open reads (or a save writes, thumbnails aside) may
// hold together: the inputs live in memory while the project is written or read.
inline constexpr std::uint64_t kMaxProjectBytes = 4ull << 30;

// An input file's extension (without the dot) and its bytes, unchanged.
struct InputContent {
  std::string extension;
  std::string bytes;
};

struct Project;

// The data files of an opened archive, left in it until one is read: the archive stays
// open while this (or a copy) lives. Copies share the archive: one thread reads at a time.
class ArchivedDataFiles {
 public:
  // Whether the archive holds data/`name`.
  bool contains(std::string_view name) const { return index_.contains(std::string(name)); }

  // Streams data/`name` into `sink`, a chunk at a time: never more than it declares (at
  // most kMaxProjectFileBytes, as the open checked), refused with Io as soon as its data
  // goes on past that, cannot be read or fails its CRC-32, and with Zip when the archive
  // holds no such entry.
  std::expected<void, ProjectError> read(std::string_view name, const io::ZipReader::Sink& sink) const;

 private:
  friend std::expected<Project, ProjectError> open_project(const std::filesystem::path& path);

  std::shared_ptr<const io::ZipReader> zip_;
  std::unordered_map<std::string, std::uint64_t> index_;  // name under "data/" → entry
};

struct Project {
  Manifest manifest;
  std::optional<core::Job> job;
  // The archive this record was last opened from or saved to.
  std::optional<std::filesystem::path> path;
  // Short content hash → the file; inputs with identical bytes share one entry. An
  // opened record holds those that its inputs refer to.
  std::unordered_map<std::string, InputContent> inputs;
  // Name under "data/" → bytes, for a save; an opened record has its data files in
  // `archived_data` instead.
  std::unordered_map<std::string, std::string> data_files;
  // The data files of the archive this record was opened from.
  ArchivedDataFiles archived_data;
  // Name under "thumbnails/" → bytes, not interpreted.
  std::unordered_map<std::string, std::string> thumbnails;
  // Changed since it was built, opened or last saved.
  bool dirty = false;
  // What the operator is told of an opened job, one sentence each.
  std::vector<std::string> notices;

  // Writes the archive at `target` through a uniquely named temporary file in its
  // folder, flushed and renamed onto the target; on failure the target is untouched and
  // the temporary file removed. Sets modified_at to now first (kept on failure); on
  // success sets `path` and clears `dirty`.
  std::expected<void, ProjectError> save(const std::filesystem::path& target);
};

// Copies the job's layout into the manifest, keeps a copy of the whole job and marks
// the project changed.
void manifest_from_job(Project& project, const core::Job& job);

// Reads an archive: the manifest (version decision and migrations), job.json when there
// is one (migrated), and the inputs/ entries that the inputs of either refer to (for
// each short hash the last "{short hash}.{extension}" at any depth), each bounded to
// kMaxProjectFileBytes declared. Other inputs/ entries, whatever their names, are
// neither read nor kept, so a save of the record leaves them out; an input whose entry
// is missing is the loader's to find elsewhere or refuse. The data/ entries are checked
// against the same bound and left in the archive, for `archived_data` to read the one a
// job uses; thumbnails are not read. Every entry is opened once, so an encrypted entry or
// a damaged header anywhere fails the open.
std::expected<Project, ProjectError> open_project(const std::filesystem::path& path);

}  // namespace folv::project
