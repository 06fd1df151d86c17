/*
 * Names the files of the sheet preview cache and decides which of them may be deleted. A job's
 * state is hashed into a key that stands right after the job id in each file name, so
 * prune_stale_previews can read it back from the name alone. Running requests count their keys in
 * a shared index through guards, and the prune spares the keys found there. The index and the
 * table of build locks are each protected by a mutex of their own.
 */
#include "folvane/previews/preview_cache.hpp"

#include <system_error>

#include <fmt/format.h>

#include "folv/core/digest.hpp"
#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/core/text.hpp"

namespace folvane {

namespace fs = std::filesystem;
namespace core = folv::core;

std::string preview_cache_key(const core::Job& job, folv::sheet::DuplexShift shift) {
  std::string state = "[";
  core::write_text(state, job);
  state += ",[";
  core::text::append_json_float(state, shift.x);
  state += ',';
  core::text::append_json_float(state, shift.y);
  state += "]]";
  // The hash is plain hexadecimal, without "_" or ".", which prune_stale_previews relies on to
  // find its end.
  return core::sha256_hex(state);
}

std::string preview_pdf_name(const core::Ulid& job, const std::string& key, std::uint32_t sheet) {
  return fmt::format("{}_{}_s{}.pdf", job.to_string(), key, sheet);
}

std::string preview_build_name(const core::Ulid& job, const std::string& key, std::uint32_t sheet) {
  return fmt::format("{}_{}_s{}_build.tmp", job.to_string(), key, sheet);
}

std::string preview_image_base(const core::Ulid& job, const std::string& key, std::uint32_t sheet,
                               std::string_view side, std::uint32_t dpi) {
  return fmt::format("{}_{}_s{}_{}_{}", job.to_string(), key, sheet, side, dpi);
}

PreviewKeyGuard remember_preview_key(const std::shared_ptr<PreviewKeyIndex>& index, const core::Ulid& job,
                                     const std::string& key) {
  {
    std::lock_guard lock(index->mutex_);
    ++index->keys_[job][key];
  }
  return PreviewKeyGuard(index, job, key);
}

void PreviewKeyIndex::release(const core::Ulid& job, const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto entry = keys_.find(job);
  if (entry == keys_.end()) return;
  // Two requests with one key hold a count of 2; the first release leaves 1, the second erases the
  // key and, if it was the last, the job.
  if (const auto count = entry->second.find(key); count != entry->second.end() && --count->second == 0) {
    entry->second.erase(count);
  }
  if (entry->second.empty()) keys_.erase(entry);
}

std::map<std::string, std::size_t> PreviewKeyIndex::keys_of(const core::Ulid& job) const {
  std::lock_guard lock(mutex_);
  const auto entry = keys_.find(job);
  return entry == keys_.end() ? std::map<std::string, std::size_t>{} : entry->second;
}

PreviewKeyGuard& PreviewKeyGuard::operator=(PreviewKeyGuard&& other) noexcept {
  if (this != &other) {
    // The registration held so far ends first; otherwise its count would never fall. Moving
    // `index_` leaves `other` with a null pointer, so its destructor releases nothing.
    if (index_) index_->release(job_, key_);
    index_ = std::move(other.index_);
    job_ = other.job_;
    key_ = std::move(other.key_);
  }
  return *this;
}

PreviewKeyGuard::~PreviewKeyGuard() {
  if (index_) index_->release(job_, key_);
}

std::shared_ptr<AsyncMutex> PreviewBuildLocks::lock_for(const core::Ulid& job) {
  std::lock_guard lock(mutex_);
  auto& entry = locks_[job];
  // The first call for a job finds a null pointer; later ones get the same mutex, which is what
  // makes requests for one job wait for each other.
  if (!entry) entry = AsyncMutex::create();
  return entry;
}

std::expected<void, std::string> prune_stale_previews(const fs::path& folder, const PreviewKeyIndex& index,
                                                      const core::Ulid& job, const std::string& key) {
  std::map<std::string, std::size_t> keep = index.keys_of(job);
  keep.emplace(key, 1);
  const std::string prefix = fmt::format("{}_", job.to_string());
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(fmt::format("Cannot list preview cache {}: {}", folder.string(), ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix)) {
      const std::string_view rest = std::string_view(name).substr(prefix.size());
      // From "{job}_ab12_s3_front_96.jpg" this takes "ab12"; build files and PDFs are cut the same
      // way.
      const std::string_view entry_key = rest.substr(0, rest.find_first_of("_."));
      if (!keep.contains(std::string(entry_key))) {
        std::error_code removed;
        fs::remove(it->path(), removed);
        // A file that someone else removed meanwhile is as good as pruned.
        if (removed && removed != std::errc::no_such_file_or_directory) {
          return std::unexpected(
              fmt::format("Cannot remove stale preview {}: {}", it->path().string(), removed.message()));
        }
      }
    }
  }
  // A failed increment ends the loop by turning the iterator into the end, so its error is checked
  // here.
  if (ec) return std::unexpected(fmt::format("Cannot list preview cache: {}", ec.message()));
  return {};
}

}  // namespace folvane
