// The files an export leaves beside its target while it runs, found again after its
// process has ended without removing them (killed, crashed, the machine stopped).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace folvane {

// What a name beside `target` is, when it is one of our partial files.
struct StalePartial {
  enum class Kind { Partial, Kept, Temporary };
  Kind kind;
  pid_t process;
};

// Reads `name` as one of the files an export to the target named `target_name` makes:
// ".{target}.{export id}.{pid}.part" (the partial output), the same ending ".keep" (the
// target's earlier file set aside), and the temporary files of the atomic writer for the
// target or for a partial (".{file}.{pid}.{n}.tmp").
std::optional<StalePartial> read_partial_name(std::string_view name, std::string_view target_name);

// Removes the partial and temporary files of `target` whose process is gone, and puts a
// kept earlier file of such a process back onto the target, as the ended export would
// have done when it failed. Files of live processes, ours included, are left alone;
// failures are ignored (the export that follows reports its own).
void remove_stale_partials(const std::filesystem::path& target);

}  // namespace folvane
