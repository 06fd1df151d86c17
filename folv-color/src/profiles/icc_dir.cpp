/*
 * Finds the folder of ICC profiles. An environment variable comes first, then folders near the
 * running program, then a path relative to the working directory. The result need not exist.
 */
#include "folv/color/icc_dir.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "folv/core/text.hpp"

namespace folv::color {
namespace fs = std::filesystem;
namespace {

// Does not follow links, so a dangling link counts as present.
bool anything_at(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

fs::path icc_dir() {
  if (const char* named = std::getenv("FOLVANE_ICC_DIR"); named != nullptr) {
    const std::string_view value(named);
    // A value that is not valid UTF-8 would be altered by the lossy conversion, and is then
    // ignored.
    if (core::text::utf8_lossy(value) == value) return fs::path(value);
  }
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return icc_dir_beside(error ? fs::path() : program);
}

// For /opt/app/bin/tool this tries /opt/app/bin/resources/icc, then /opt/app/Resources/icc. An
// empty path skips both.
fs::path icc_dir_beside(const fs::path& program) {
  if (program.has_parent_path()) {
    const fs::path folder = program.parent_path();
    if (fs::path beside = folder / "resources" / "icc"; anything_at(beside)) return beside;
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : folder;
    if (fs::path bundle = parent / "Resources" / "icc"; anything_at(bundle)) return bundle;
  }
  return fs::path("resources") / "icc";
}

}  // namespace folv::color
