/*
 * Loads and stores one boolean in a small JSON file. Loading takes an absent file as false but
 * reports an unreadable or malformed one as an error, so damage is not mistaken for a refusal.
 * Saving writes a temporary neighbour, flushes it and renames it over the real file, so readers
 * find either the old text or the new one. Low-level failures travel as errno numbers, with 0 for
 * success.
 */
#include "folvane/startup/telemetry_consent.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "folv/core/json.hpp"
#include "folv/core/utf8.hpp"
#include "folvane/files/file_bytes.hpp"
#include "folvane/files/path_text.hpp"

namespace folvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "crash_reporting_enabled";

fs::path product_folder(const fs::path& config_dir) { return config_dir / "folvane"; }

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writes the whole text to a new file, flushed to the disk; errno on failure. A file
// left at that name by an earlier attempt is replaced, never followed or reused.
int write_flushed(const fs::path& path, std::string_view text) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  // O_EXCL makes the open fail if the name has reappeared since the unlink.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = 0;
  // write may take only part of the text: of 32 bytes it might accept 20, and the next round sends
  // the other 12. An interrupted call is repeated.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closes after a failed write too, so the descriptor is not leaked; the earlier error is kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

std::expected<bool, std::string> load_telemetry_consent(const fs::path& config_dir) {
  const fs::path file = product_folder(config_dir) / "telemetry.json";
  const std::string shown = path_text(file);
  const auto read = read_file_bytes(file);
  if (!read) {
    if (read.error() == ENOENT) return false;
    return std::unexpected(fmt::format("Cannot read {}: {}", shown, errno_text(read.error())));
  }
  const std::string& text = *read;
  if (!folv::core::is_valid_utf8(text)) {
    return std::unexpected(fmt::format("Cannot read {}: stream did not contain valid UTF-8", shown));
  }
  const auto value = folv::core::parse_json(text);
  if (!value) return std::unexpected(fmt::format("Invalid JSON in {}: {}", shown, value.error().message()));
  if (value->is_object()) {
    if (const auto it = value->find(kKey); it != value->end()) {
      if (it->is_boolean()) return it->get<bool>();
      return std::unexpected(fmt::format("{}: \"{}\" must be true or false", shown, kKey));
    }
  }
  // Reached by a value that is no object as well as by an object without the key.
  return std::unexpected(fmt::format("{}: missing \"{}\"", shown, kKey));
}

std::expected<void, std::string> save_telemetry_consent(const fs::path& config_dir, bool enabled) {
  const fs::path folder = product_folder(config_dir);
  std::error_code created;
  fs::create_directories(folder, created);
  if (created) return std::unexpected(fmt::format("Cannot create {}: {}", path_text(folder), created.message()));

  const fs::path file = folder / "telemetry.json";
  // The same folder keeps the rename within one file system, and the process id keeps two running
  // processes apart.
  const fs::path temp = folder / fmt::format("telemetry.json.{}.tmp", ::getpid());
  // Doubled braces are literal ones in fmt, so true gives {"crash_reporting_enabled":true}.
  const std::string content = fmt::format("{{\"{}\":{}}}", kKey, enabled ? "true" : "false");
  int error = write_flushed(temp, content);
  // Renamed only after a successful flush, so a failed write leaves the old file in place.
  if (error == 0 && std::rename(temp.c_str(), file.c_str()) != 0) error = errno;
  if (error == 0) return {};

  std::string message = fmt::format("Cannot write {}: {}", path_text(file), errno_text(error));
  // ENOENT is no further failure: there is simply no temporary file left to remove.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    message += fmt::format("; also could not remove {}: {}", path_text(temp), errno_text(errno));
  }
  return std::unexpected(std::move(message));
}

}  // namespace folvane
