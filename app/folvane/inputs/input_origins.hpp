// Where each input added in this run of the program was added from, so that an export
// can refuse to replace the user's original file: the job holds only the cached copy.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/job_fwd.hpp"
#include "folvane/files/path_form.hpp"

namespace folvane {

class InputOrigins {
 public:
  // Keeps origin_form(path) for the input; any thread.
  void record(const folv::core::Ulid& input_id, const std::filesystem::path& path);
  std::optional<std::filesystem::path> find(const folv::core::Ulid& input_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<folv::core::Ulid, std::filesystem::path> origins_;
};

// Stored path → origin of the SVG inputs added in this run: their images lie beside the
// user's file, not beside the stored copy.
using SvgOrigins = std::map<std::string, std::filesystem::path>;
SvgOrigins svg_origins(const InputOrigins& origins, const std::vector<folv::core::Input>& inputs);

}  // namespace folvane
