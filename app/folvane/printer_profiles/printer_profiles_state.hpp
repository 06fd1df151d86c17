// The managed state of the printer-profile commands: the store, loaded from
// printer_profiles.json on first use and kept in memory, behind one lock. It is
// registered at every start, the failed ones included, so that whatever asks for it
// finds it.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "folvane/printer_profiles/printer_profile_store.hpp"

namespace folvane {

class PrinterProfilesState {
 public:
  // `app_data_dir` is the folder of printer_profiles.json; none when it cannot be named.
  explicit PrinterProfilesState(std::optional<std::filesystem::path> app_data_dir)
      : app_data_dir_(std::move(app_data_dir)) {}

  // The store behind the held lock; the loaded store never leaves it but as a copy.
  class Locked {
   public:
    explicit Locked(PrinterProfilesState& state) : state_(state), lock_(state.mutex_) {}

    // A copy of the store, reading the file on first use. A default that names no
    // profile is cleared (and logged); a failed read leaves the store unloaded.
    std::expected<PrinterProfileStore, std::string> load();
    // Writes `store` to the file through a temporary name, and only then keeps it.
    std::expected<void, std::string> save(PrinterProfileStore store);

   private:
    PrinterProfilesState& state_;
    std::lock_guard<std::mutex> lock_;
  };

  // A copy of the store, the lock held only while it is taken.
  std::expected<PrinterProfileStore, std::string> snapshot() { return Locked(*this).load(); }

 private:
  std::expected<std::filesystem::path, std::string> file_path() const;

  std::optional<std::filesystem::path> app_data_dir_;
  std::mutex mutex_;
  std::optional<PrinterProfileStore> store_;  // none until loaded
};

// The shell's application-data folder: the roaming folder plus the application identifier.
std::optional<std::filesystem::path> app_data_dir();

}  // namespace folvane
