/*
 * Only names the folder; `cache_root` creates the product folder under it.
 */
#include "folvane/files/local_data_dir.hpp"

#include "folvane/files/xdg_dir.hpp"

namespace folvane {

std::optional<std::filesystem::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

}  // namespace folvane
