/*
 * Writes a cache file through an atomic file, and skips the write when the destination already has
 * the given hash. The text overload wraps its content as a single piece for the streaming one,
 * which does the work.
 */
#include "folvane/projects/cache_file.hpp"

#include <optional>

#include "folv/io/atomic_file.hpp"
#include "folvane/projects/file_reading.hpp"

namespace folvane {

std::expected<void, PersistenceError> write_cache_file(const std::filesystem::path& destination,
                                                       std::string_view content, std::string_view hash) {
  return write_cache_file(
      destination,
      [content](const auto& sink) -> std::expected<void, PersistenceError> {
        sink(content);
        return {};
      },
      hash);
}

std::expected<void, PersistenceError> write_cache_file(const std::filesystem::path& destination,
                                                       const CacheContent& content, std::string_view hash) {
  // A file that cannot be read counts as absent.
  if (auto held = file_sha256_hex(destination); held && *held == hash) return {};
  std::error_code error;
  std::filesystem::create_directories(destination.parent_path(), error);
  if (error) return std::unexpected(cannot_write_error(destination, error));
  auto fail = [&](const folv::io::IoError& e) {
    return std::unexpected(PersistenceError(PersistenceError::Write{destination, e.cause()}));
  };
  auto file = folv::io::AtomicFile::create(destination);
  if (!file) return fail(file.error());
  std::optional<folv::io::IoError> failed;
  auto streamed = content([&](std::string_view piece) {
    auto written = file->write(piece);
    if (!written) failed = std::move(written.error());
    // False tells the producer that its piece was not written, so it can stop early.
    return written.has_value();
  });
  // Tested before `streamed`, because a producer may ignore the sink's result, as the text
  // overload does, and report success after a failed write.
  if (failed) return fail(*failed);
  if (!streamed) return std::unexpected(std::move(streamed.error()));
  if (auto committed = file->commit(); !committed) return fail(committed.error());
  return {};
}

}  // namespace folvane
