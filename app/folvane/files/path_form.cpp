/*
 * Resolves in two steps, each with a lexical fallback, so a failed lookup still yields a path.
 */
#include "folvane/files/path_form.hpp"

#include <system_error>

namespace folvane {

namespace fs = std::filesystem;

fs::path origin_form(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return path.lexically_normal();
  // `weakly_canonical` accepts a path whose last parts do not exist yet.
  fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

}  // namespace folvane
