// The bound on concurrent heavy blocking tasks (thumbnails, spot-colour scans), with a
// maximum the user can change while tasks wait. Exports take no slot.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "folvane/runtime/notify.hpp"

namespace folvane {

// The number of logical processors, or the system's text on why it is unknown.
using ProcessorCount = std::function<std::expected<std::uint32_t, std::string>()>;

// The platform's count of online processors.
std::expected<std::uint32_t, std::string> online_processors();

class WorkerSlot;

class WorkerLimits : public std::enable_shared_from_this<WorkerLimits> {
 public:
  struct Limits {
    std::uint32_t processors = 0;
    std::uint32_t max = 0;
  };

  // `max` starts at the larger of the processor count and 2. Fails with
  // "Cannot determine the available parallelism: {}".
  static std::expected<std::shared_ptr<WorkerLimits>, std::string> create(
      ProcessorCount processors = online_processors);

  std::expected<Limits, std::string> limits() const;
  // The current maximum alone; never fails.
  std::uint32_t max() const;
  // 1 ≤ n ≤ the processor count, else "Worker count must be between 1 and {}, got {}";
  // wakes every waiter. Lowering below the running count takes no slot back.
  std::expected<void, std::string> set_max(std::uint32_t n);
  // Hands a slot to `granted` once one is free, without holding a thread meanwhile: at
  // once on this thread when one is free, else on the thread that frees one (a release
  // or a raised maximum), so `granted` should only start its work, not do it.
  void acquire(std::move_only_function<void(WorkerSlot)> granted);
  // Takes a free slot without waiting; none when all are taken.
  std::optional<WorkerSlot> try_acquire();

 private:
  friend class WorkerSlot;
  WorkerLimits(ProcessorCount processors, std::uint32_t max) : processors_(std::move(processors)), max_(max) {}
  void release();

  ProcessorCount processors_;
  Notify wakeup_;
  mutable std::mutex mutex_;
  std::uint32_t max_;
  std::uint32_t running_ = 0;
};

// One taken slot; given back when destroyed.
class WorkerSlot {
 public:
  WorkerSlot(WorkerSlot&& other) noexcept = default;
  WorkerSlot& operator=(WorkerSlot&& other) noexcept;
  WorkerSlot(const WorkerSlot&) = delete;
  WorkerSlot& operator=(const WorkerSlot&) = delete;
  ~WorkerSlot();

 private:
  friend class WorkerLimits;
  explicit WorkerSlot(std::shared_ptr<WorkerLimits> limits) : limits_(std::move(limits)) {}
  std::shared_ptr<WorkerLimits> limits_;
};

}  // namespace folvane
