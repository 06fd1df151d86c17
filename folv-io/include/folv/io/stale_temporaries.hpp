// The temporary files an atomic write leaves beside its target when its process ends
// before the write does (killed, crashed, the machine stopped), found again and removed.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace folv::io {

// A name the atomic file gives its temporary, read back: ".{target}.{pid}.{n}.tmp".
struct TemporaryName {
  std::string_view target_name;
  pid_t process;
};

std::optional<TemporaryName> read_temporary_name(std::string_view name);

// A process id as the names of temporary and partial files write it: decimal digits only,
// above zero.
std::optional<pid_t> read_process_id(std::string_view text);

// Whether no process `pid` runs any more: signalling it finds none. Our own process and
// another user's count as running.
bool process_ended(pid_t pid);

// Removes the temporaries of `target` (beside it, named for it) whose process has ended.
// Those of running processes, ours included, are left alone; failures are ignored (the
// write that follows reports its own).
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace folv::io
