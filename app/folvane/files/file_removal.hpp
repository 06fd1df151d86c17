// Removing a file where a missing file counts as removed.
#pragma once

#include <filesystem>
#include <system_error>

namespace folvane {

// Unlinks `path`; no error when it is gone afterwards, also when the removal itself
// failed for another reason (a read-only file system answers EROFS even for a name
// that does not exist).
std::error_code remove_file_if_present(const std::filesystem::path& path);

}  // namespace folvane
