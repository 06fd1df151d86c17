// The files of the previews folder: the key of a job's state, the index of the keys
// running requests use, the per-job lock under which a preview PDF is built, and the
// prune of a job's files whose keys nobody wants any more.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "folv/core/id.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/sheet/writer/duplex_shift.hpp"
#include "folvane/runtime/async_mutex.hpp"

namespace folvane {

// 64 lower-case hexadecimal digits: SHA-256 of "[{job},[{shift x},{shift y}]]" in compact
// JSON, so any change of the job or of the shift gives a new key.
std::string preview_cache_key(const folv::core::Job& job, folv::sheet::DuplexShift shift);

// The PDF of one sheet "{job}_{key}_s{sheet}.pdf", built as "{job}_{key}_s{sheet}_build.tmp",
// and the image base name "{job}_{key}_s{sheet}_{side}_{dpi}".
std::string preview_pdf_name(const folv::core::Ulid& job, const std::string& key, std::uint32_t sheet);
std::string preview_build_name(const folv::core::Ulid& job, const std::string& key, std::uint32_t sheet);
std::string preview_image_base(const folv::core::Ulid& job, const std::string& key, std::uint32_t sheet,
                               std::string_view side, std::uint32_t dpi);

class PreviewKeyIndex;

// One registration of a key; released when destroyed.
class PreviewKeyGuard {
 public:
  PreviewKeyGuard(PreviewKeyGuard&&) noexcept = default;
  PreviewKeyGuard& operator=(PreviewKeyGuard&&) noexcept;
  PreviewKeyGuard(const PreviewKeyGuard&) = delete;
  PreviewKeyGuard& operator=(const PreviewKeyGuard&) = delete;
  ~PreviewKeyGuard();

 private:
  friend PreviewKeyGuard remember_preview_key(const std::shared_ptr<PreviewKeyIndex>&, const folv::core::Ulid&,
                                              const std::string&);
  PreviewKeyGuard(std::shared_ptr<PreviewKeyIndex> index, folv::core::Ulid job, std::string key)
      : index_(std::move(index)), job_(job), key_(std::move(key)) {}

  std::shared_ptr<PreviewKeyIndex> index_;
  folv::core::Ulid job_;
  std::string key_;
};

// Job id → key → number of running requests that use it; no zero counts, no empty jobs.
class PreviewKeyIndex {
 public:
  // Copies of the keys registered for the job.
  std::map<std::string, std::size_t> keys_of(const folv::core::Ulid& job) const;

 private:
  friend PreviewKeyGuard remember_preview_key(const std::shared_ptr<PreviewKeyIndex>&, const folv::core::Ulid&,
                                              const std::string&);
  friend class PreviewKeyGuard;
  void release(const folv::core::Ulid& job, const std::string& key);

  mutable std::mutex mutex_;
  std::map<folv::core::Ulid, std::map<std::string, std::size_t>> keys_;
};

PreviewKeyGuard remember_preview_key(const std::shared_ptr<PreviewKeyIndex>& index, const folv::core::Ulid& job,
                                     const std::string& key);

// One asynchronous lock per job, made on first use and kept.
class PreviewBuildLocks {
 public:
  std::shared_ptr<AsyncMutex> lock_for(const folv::core::Ulid& job);

 private:
  std::mutex mutex_;
  std::map<folv::core::Ulid, std::shared_ptr<AsyncMutex>> locks_;
};

inline std::shared_ptr<AsyncMutex> preview_build_lock(PreviewBuildLocks& locks, const folv::core::Ulid& job) {
  return locks.lock_for(job);
}

// Removes the job's files in `folder` whose key is neither `key` nor registered for
// the job. Call only under the job's build lock. Errors: "Cannot list preview cache {}:
// {}", "Cannot list preview cache: {}", "Cannot remove stale preview {}: {}".
std::expected<void, std::string> prune_stale_previews(const std::filesystem::path& folder, const PreviewKeyIndex& index,
                                                      const folv::core::Ulid& job, const std::string& key);

}  // namespace folvane
