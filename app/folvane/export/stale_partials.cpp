/*
 * Finds what ended exports left beside a target and clears it up. File names in the target's
 * folder are parsed into a kind and a process id, first as an atomic writer's temporary, then as
 * an export's own file. Entries whose process has ended are gathered, then either renamed back
 * onto the target or unlinked.
 */
#include "folvane/export/stale_partials.hpp"

#include <stdio.h>

#include <string>
#include <system_error>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/io/stale_temporaries.hpp"

namespace folvane {

namespace fs = std::filesystem;

namespace {

using folv::io::process_ended;
using folv::io::read_process_id;

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t dot = text.find('.', at);
    // Empty pieces are kept, so "a..b" gives three parts and a doubled dot cannot pass as a single
    // one.
    parts.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) return parts;
    at = dot + 1;
  }
}

bool is_export_id(std::string_view text) { return folv::core::Ulid::parse(text).has_value(); }

// ".{target}.{export id}.{pid}.part" or ".keep".
std::optional<StalePartial> read_export_name(std::string_view name, std::string_view target_name) {
  const std::string prefix = "." + std::string(target_name) + ".";
  if (!name.starts_with(prefix)) return std::nullopt;
  // The prefix goes before the split, so dots in the target's own name do not count. For target
  // "a", the name ".a.pdf.{id}.12.part" leaves four parts and is refused as another target's file.
  const std::vector<std::string_view> parts = split_dots(name.substr(prefix.size()));
  if (parts.size() != 3 || !is_export_id(parts[0])) return std::nullopt;
  const auto pid = read_process_id(parts[1]);
  if (!pid) return std::nullopt;
  if (parts[2] == "part") return StalePartial{StalePartial::Kind::Partial, *pid};
  if (parts[2] == "keep") return StalePartial{StalePartial::Kind::Kept, *pid};
  return std::nullopt;
}

}  // namespace

std::optional<StalePartial> read_partial_name(std::string_view name, std::string_view target_name) {
  const auto temporary = folv::io::read_temporary_name(name);
  if (!temporary) return read_export_name(name, target_name);
  // The atomic writer's file for the target, or for one of its partials.
  const bool ours = temporary->target_name == target_name || [&] {
    const auto owner = read_export_name(temporary->target_name, target_name);
    return owner && owner->kind == StalePartial::Kind::Partial;
  }();
  if (!ours) return std::nullopt;
  return StalePartial{StalePartial::Kind::Temporary, temporary->process};
}

void remove_stale_partials(const fs::path& target) {
  const std::string target_name = target.filename().string();
  std::error_code error;
  fs::directory_iterator it(target.parent_path(), error);
  // Collected first, because renaming or unlinking while the folder is being iterated leaves it
  // unspecified which entries the iterator still shows.
  std::vector<std::pair<fs::path, StalePartial>> stale;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const auto found = read_partial_name(it->path().filename().string(), target_name);
    std::error_code ignored;
    if (found && it->is_regular_file(ignored) && process_ended(found->process)) stale.emplace_back(it->path(), *found);
  }
  for (const auto& [path, partial] : stale) {
    if (partial.kind == StalePartial::Kind::Kept) {
      ::rename(path.c_str(), target.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
}

}  // namespace folvane
