/*
 * Keeps each job with a revision that goes up on every stored change, so that a copy worked on
 * without the lock is written back only if the job has not changed since.
 */
#include "folvane/commands/job_store.hpp"

namespace folvane {

using folv::core::Job;
using folv::core::Ulid;

std::optional<Job> JobStore::get(const Ulid& id) const {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second.job;
}

void JobStore::put(Job job) {
  std::lock_guard lock(mutex_);
  // A new id starts an entry at revision 0, which this put raises to 1. The id must be read before
  // the job is moved from.
  auto& entry = jobs_[job.id];
  entry.job = std::move(job);
  ++entry.revision;
}

std::optional<JobStore::Checkout> JobStore::checkout(const Ulid& id) const {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return Checkout{it->second.job, it->second.revision};
}

// Of two callers that checked out revision 4, the first to commit raises it to 5; the second still
// brings 4, gets false and has to start from a new checkout, as edit does. A commit never adds a
// job.
bool JobStore::commit(Job job, std::uint64_t revision) {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(job.id);
  if (it == jobs_.end() || it->second.revision != revision) return false;
  it->second.job = std::move(job);
  ++it->second.revision;
  return true;
}

}  // namespace folvane
