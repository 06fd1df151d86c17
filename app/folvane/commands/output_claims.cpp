/*
 * Decides whether a job may write to a path, from what is on disk, what the operator chose and who
 * claimed it before.
 */
#include "folvane/commands/output_claims.hpp"

#include <system_error>

#include "folvane/files/path_form.hpp"

namespace folvane {

namespace fs = std::filesystem;

void OutputClaims::chosen(const fs::path& path) {
  // The path is normalised before locking, and in the same way as in claim, or the two would not
  // match.
  fs::path form = origin_form(path);
  const std::lock_guard lock(mutex_);
  chosen_.insert(std::move(form));
}

bool OutputClaims::claim(const folv::core::Ulid& job, const fs::path& output) {
  fs::path form = origin_form(output);
  std::error_code error;
  // The link itself is examined, so a dangling link counts as a file. A status that cannot be read
  // is not `not_found` either, and so counts as existing.
  const bool exists = fs::symlink_status(form, error).type() != fs::file_type::not_found;
  const std::lock_guard lock(mutex_);
  // A choice serves one claim, whether or not a file was there to replace.
  const bool was_chosen = chosen_.erase(form) > 0;
  const auto owner = owners_.find(form);
  const bool allowed = !exists || was_chosen || (owner != owners_.end() && owner->second == job);
  // A claim allowed by a choice takes the file over: the previous owner then needs a new choice
  // while the file exists.
  if (allowed) owners_.insert_or_assign(std::move(form), job);
  return allowed;
}

}  // namespace folvane
