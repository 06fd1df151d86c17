// Which job each output file belongs to, so that an export never replaces a file that the
// operator did not choose for the job that writes it (another job's export, a file typed
// or left in the page's field).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "folv/core/id.hpp"

namespace folvane {

class OutputClaims {
 public:
  // The save dialog answered `path`: the operator chose it, and agreed to replace it when it
  // existed. The next job that writes there may.
  void chosen(const std::filesystem::path& path);

  // True, and `output` is the job's from now on, when the job may write onto it: no file is
  // there, the job claimed it before, or it was chosen in the save dialog since another job
  // claimed it. False, and nothing changes, otherwise. Any thread.
  bool claim(const folv::core::Ulid& job, const std::filesystem::path& output);

 private:
  std::mutex mutex_;
  // By origin_form.
  std::map<std::filesystem::path, folv::core::Ulid> owners_;
  std::set<std::filesystem::path> chosen_;
};

}  // namespace folvane
