#include "folvane/commands/json_merge_patch.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

namespace folvane {

namespace core = folv::core;

namespace {

// Where a patch value replaces the job's value whole: these are tagged values and
// colours, whose members from an earlier variant must not survive next to a new one.
constexpr std::array<std::string_view, 14> kReplacedWhole = {
    "binding",
    "vdp.source",
    "imposition.kind",
    "vdp.placeholder_syntax",
    "master_front.marks.slug.color",
    "master_back.marks.slug.color",
    "master_front.marks.fold.style.color",
    "master_back.marks.fold.style.color",
    "master_front.marks.registration.color",
    "master_back.marks.registration.color",
    "master_front.marks.cut.corner_marks.color",
    "master_back.marks.cut.corner_marks.color",
    "master_front.marks.cut.full_sheet_lines.color",
    "master_back.marks.cut.full_sheet_lines.color",
};

bool replaced_whole(std::string_view path) { return std::ranges::find(kReplacedWhole, path) != kReplacedWhole.end(); }

}  // namespace

std::span<const std::string_view> replaced_whole_paths() { return kReplacedWhole; }

void json_merge_patch(core::Json& target, const core::Json& patch, std::string_view path) {
  if (!patch.is_object()) {
    target = patch;
    return;
  }
  if (!target.is_object()) target = core::Json::object();
  for (const auto& [key, value] : patch.items()) {
    if (value.is_null()) {
      target.erase(key);
      continue;
    }
    const std::string child = path.empty() ? key : fmt::format("{}.{}", path, key);
    if (replaced_whole(child)) {
      target[key] = value;
    } else {
      json_merge_patch(target[key], value, child);
    }
  }
}

}  // namespace folvane
