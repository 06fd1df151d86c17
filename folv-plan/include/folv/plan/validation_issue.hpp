// A finding of a check run before output: an error stops the export, a warning does not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace folv::plan {

enum class ValidationIssueKind : std::uint8_t {
  RgbColour = 0,
  Transparency = 1,
  OutputIntentReminder = 2,
  ShortBleed = 3
};

struct ValidationIssue {
  std::string message;
  // The page (or sheet) the finding is about; absent for the job, the plan or a whole file.
  std::optional<std::uint32_t> page;
  bool error = false;
  std::optional<ValidationIssueKind> kind;
};

}  // namespace folv::plan
