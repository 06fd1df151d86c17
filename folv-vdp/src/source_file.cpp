/*
 * Opens a data source and refuses an oversized one before its content is read, with each failure
 * built by the caller's `kind`.
 */
#include "source_file.hpp"

#include <fmt/format.h>

namespace folv::vdp {

std::expected<io::RegularFile, VdpError> open_source_file(const std::string& path, const TextSourceLimits& limits,
                                                           VdpError (*kind)(std::string)) {
  auto file = io::open_regular_file(path);
  if (!file) return std::unexpected(kind(fmt::format("cannot open {}: {}", path, file.error().message())));
  // The size comes from the opened file's own info; a file of exactly the limit passes.
  if (static_cast<std::uint64_t>(file->info.st_size) > limits.file_bytes) {
    return std::unexpected(kind(file_limit_error(path, limits)));
  }
  return std::move(*file);
}

std::string file_limit_error(const std::string& path, const TextSourceLimits& limits) {
  return fmt::format("{} is larger than the limit of {} for a data source", path,
                     TextSourceLimits::describe(limits.file_bytes));
}

}  // namespace folv::vdp
