// A data merge's output sheets made on the worker pool and taken back in sheet order:
// the sheets are independent once their records are taken, so several threads merge
// and draw them while the writer writes the ones before. At most a window of sheets is
// given and not yet taken, so memory stays bounded whatever the record count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "folv/plan/plan.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "folv/vdp/expand.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

class SheetPool {
 public:
  // One sheet's drawn overlay, none when it is not drawn, or the failure to make it.
  using Overlay = std::expected<std::optional<folv::sheet::SheetOverlay>, PipelineError>;
  // Makes one sheet from its records; called on several threads at once.
  using Make = std::function<Overlay(const folv::vdp::SheetRecords& records)>;

  struct Made {
    folv::plan::PlannedSheet sheet;
    std::optional<folv::sheet::SheetOverlay> overlay;
  };

  // `workers` threads make the sheets, the taking thread among them: workers - 1 tasks on
  // the runtime's blocking pool. At most twice as many sheets as workers are in the pool.
  SheetPool(Make make, std::uint32_t workers);
  // Stops the tasks, each after the sheet it is making, and waits for them.
  ~SheetPool();
  SheetPool(const SheetPool&) = delete;
  SheetPool& operator=(const SheetPool&) = delete;

  // Whether the window is full: the next sheet must be taken before another is given.
  bool full() const { return given_ - taken_ == slots_.size(); }
  bool empty() const { return given_ == taken_; }

  // Gives the next sheet in order; the pool must not be full.
  void give(folv::plan::PlannedSheet sheet, folv::vdp::SheetRecords records);

  // The oldest sheet given, once made, on this thread if no worker has started it. Its
  // failure is that of making it, and what `make` threw is thrown here. A failure stops
  // the making of every later sheet; nothing is taken after it.
  std::expected<Made, PipelineError> take();

 private:
  enum class State { Waiting, Making, Made };
  struct Slot {
    State state = State::Waiting;
    folv::plan::PlannedSheet sheet;
    folv::vdp::SheetRecords records;
    Overlay made;
    std::exception_ptr thrown;
  };

  Slot& slot(std::uint64_t number) { return slots_[number % slots_.size()]; }
  // Starts the oldest waiting sheet and makes it, the lock released meanwhile.
  void make_next(std::unique_lock<std::mutex>& lock);
  // A task's loop: makes waiting sheets until the pool stops.
  void work();

  const Make make_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable waiting_;  // a sheet to start, or the stop
  std::condition_variable made_;     // a sheet made
  // Sheets are numbered from 0 in the order given.
  std::uint64_t given_ = 0;
  std::uint64_t started_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t first_failed_ = std::numeric_limits<std::uint64_t>::max();
  bool stopping_ = false;
  std::vector<JoinHandle<void>> tasks_;
};

}  // namespace folvane
