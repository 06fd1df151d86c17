/*
 * Keeps the profile store in memory and in step with its JSON file. The first load under the lock
 * reads the file, and later ones copy the kept store without touching the disk. A save replaces
 * the file first and the kept store last, so a failure on the way leaves the kept store as it was.
 */
#include "folvane/printer_profiles/printer_profiles_state.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "folv/io/atomic_file.hpp"
#include "folvane/files/config_dir.hpp"
#include "folvane/files/file_bytes.hpp"
#include "folvane/files/path_text.hpp"

namespace folvane {

namespace fs = std::filesystem;

namespace {

std::string corrupt(std::string_view reason, const fs::path& file) {
  return fmt::format("printer_profiles.json is corrupt: {} ({})", reason, path_text(file));
}

}  // namespace

std::optional<fs::path> app_data_dir() {
  auto config = config_dir();
  if (!config) return std::nullopt;
  return *config / "com.brenwick.folvane";
}

std::expected<fs::path, std::string> PrinterProfilesState::file_path() const {
  if (!app_data_dir_) return std::unexpected(std::string("cannot resolve app data dir: no home folder is set"));
  std::error_code ec;
  // An existing folder is no error here. Loading also comes this way, so the first read may
  // already create the folder.
  fs::create_directories(*app_data_dir_, ec);
  if (ec) return std::unexpected(fmt::format("cannot create app data dir: {}", ec.message()));
  return *app_data_dir_ / "printer_profiles.json";
}

std::expected<PrinterProfileStore, std::string> PrinterProfilesState::Locked::load() {
  if (state_.store_) return *state_.store_;
  auto file = state_.file_path();
  if (!file) return std::unexpected(std::move(file.error()));
  auto bytes = read_file_bytes(*file);
  if (!bytes) {
    // Only a missing file counts as an empty store. Any other read error is returned, which stops
    // change_store before it could save over profiles that were merely unreadable.
    if (bytes.error() != ENOENT) return std::unexpected(corrupt(std::strerror(bytes.error()), *file));
    state_.store_.emplace();
    return *state_.store_;
  }
  auto store = read_printer_profile_store(*bytes);
  // `store_` is still empty here, so the next load reads the file again and picks up a repaired
  // one.
  if (!store) return std::unexpected(corrupt(store.error(), *file));
  state_.store_ = std::move(*store);
  return *state_.store_;
}

std::expected<void, std::string> PrinterProfilesState::Locked::save(PrinterProfileStore store) {
  auto file = state_.file_path();
  if (!file) return std::unexpected(std::move(file.error()));
  const std::string text = write_printer_profile_store(store);
  auto out = folv::io::AtomicFile::create(*file);
  if (!out) return std::unexpected(fmt::format("write failed: {}", out.error().message()));
  if (auto w = out->write(text); !w) return std::unexpected(fmt::format("write failed: {}", w.error().message()));
  if (auto c = out->commit(); !c) return std::unexpected(fmt::format("rename failed: {}", c.error().message()));
  state_.store_ = std::move(store);
  return {};
}

}  // namespace folvane
