// The running exports by id, each with the cancel flag that job_cancel sets.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "folv/core/id.hpp"

namespace folvane {

// False when created, set once by ExportRegistry::cancel, never reset. Shared by the
// registry's entry and the export's progress sink.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class ExportRegistry {
 public:
  // A new flag under `id`; "Export {} is already registered" when the id is present.
  std::expected<CancelFlag, std::string> register_export(const folv::core::Ulid& id);
  // Sets the flag of `id`; an absent id is ignored.
  void cancel(const folv::core::Ulid& id);
  // Drops the entry of `id`; an absent id is ignored.
  void remove(const folv::core::Ulid& id);

  // Sets every flag, so each running export stops at its next check and removes its
  // partial files; used when the application exits.
  void cancel_all();
  // Whether no export is registered.
  bool empty();
  // Waits until no export is registered, at most `timeout`; true when none is left.
  bool wait_until_empty(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable emptied_;
  std::unordered_map<folv::core::Ulid, CancelFlag> flags_;
};

}  // namespace folvane
