// The open jobs: one map from job id to job under one mutex. Callers copy a job out,
// work on the copy without the lock and put it back; the lock is held only for one
// copy-out, one write-back or one in-place step.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "folv/core/job.hpp"

namespace folvane {

class JobStore {
 public:
  // A copy of a stored job with the revision it was copied at.
  struct Checkout {
    folv::core::Job job;
    std::uint64_t revision = 0;
  };

  // A deep copy of the job stored under `id`; none when there is none.
  std::optional<folv::core::Job> get(const folv::core::Ulid& id) const;

  // Stores `job` under its own id, replacing whatever was stored there.
  void put(folv::core::Job job);

  // A copy to change and hand back to `commit`.
  std::optional<Checkout> checkout(const folv::core::Ulid& id) const;

  // Stores `job` under its own id when the job stored there is still the revision that
  // was checked out; false, and nothing is stored, when another change came first.
  bool commit(folv::core::Job job, std::uint64_t revision);

  // Copies the job out, lets `change` (Job& → std::expected<void, E>) work on the copy
  // without the lock and writes the copy back; when another command changed the job in
  // between, starts again from the stored job, so no change is lost. The changed job,
  // `not_found` when no job has the id, or the change's error.
  template <class E, class F>
  std::expected<folv::core::Job, E> edit(const folv::core::Ulid& id, const E& not_found, F&& change) {
    for (;;) {
      auto copy = checkout(id);
      if (!copy) return std::unexpected(not_found);
      if (auto changed = change(copy->job); !changed) return std::unexpected(std::move(changed.error()));
      folv::core::Job result = copy->job;
      if (commit(std::move(copy->job), copy->revision)) return result;
    }
  }

  // Runs `step` on the stored job under the lock; false when no job has the id. The
  // step must not call back into the store.
  template <class F>
  bool modify(const folv::core::Ulid& id, F&& step) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    step(it->second.job);
    ++it->second.revision;
    return true;
  }

  // Calls `visit` with each stored job under the lock until it returns true; true when
  // one did. The order is unspecified.
  template <class F>
  bool find_if(F&& visit) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : jobs_) {
      if (visit(entry.job)) return true;
    }
    return false;
  }

 private:
  struct Entry {
    folv::core::Job job;
    std::uint64_t revision = 0;
  };

  mutable std::mutex mutex_;
  std::unordered_map<folv::core::Ulid, Entry> jobs_;
};

}  // namespace folvane
