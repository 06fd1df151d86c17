/*
 * Keeps a ring of slots under one mutex, where a sheet's number modulo the slot count picks its
 * slot. give fills a slot, make_next adds the overlay with the lock released, and take empties the
 * oldest slot once it is made. full and empty read the counters without the lock, so the thread
 * that asks them must be the one that gives and takes.
 */
#include "folvane/export/output_sheets_pool.hpp"

#include <algorithm>
#include <utility>

namespace folvane {

// Three workers start two tasks and get six slots; zero counts as one and starts no task, leaving
// each sheet to take.
SheetPool::SheetPool(Make make, std::uint32_t workers)
    : make_(std::move(make)), slots_(2 * std::size_t{std::max<std::uint32_t>(workers, 1)}) {
  for (std::uint32_t t = 1; t < workers; ++t) {
    tasks_.push_back(Runtime::global().spawn_blocking("export_sheets", [this] { work(); }));
  }
}

SheetPool::~SheetPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  waiting_.notify_all();
  for (JoinHandle<void>& task : tasks_) {
    task.abort();
    (void)std::move(task).join();
  }
}

void SheetPool::give(folv::plan::PlannedSheet sheet, folv::vdp::SheetRecords records) {
  {
    std::lock_guard lock(mutex_);
    Slot& next = slot(given_++);
    next.state = State::Waiting;
    next.sheet = std::move(sheet);
    next.records = std::move(records);
    next.made = Overlay();
    next.thrown = nullptr;
  }
  waiting_.notify_one();
}

std::expected<SheetPool::Made, PipelineError> SheetPool::take() {
  std::unique_lock lock(mutex_);
  Slot& oldest = slot(taken_);
  // Rather than wait, this thread makes a sheet itself while one waits to be started.
  while (oldest.state != State::Made) {
    if (started_ < given_) {
      make_next(lock);
    } else {
      made_.wait(lock);
    }
  }
  ++taken_;
  if (oldest.thrown) std::rethrow_exception(std::exchange(oldest.thrown, nullptr));
  if (!oldest.made) return std::unexpected(std::move(oldest.made.error()));
  return Made{.sheet = std::move(oldest.sheet), .overlay = std::move(*oldest.made)};
}

void SheetPool::make_next(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t number = started_++;
  Slot& next = slot(number);
  // After a failure the later sheets are not made: they are never taken.
  if (number > first_failed_) {
    next.made = std::unexpected(PipelineError(PipelineCode::WriteError, "not made: an earlier sheet failed"));
  } else {
    next.state = State::Making;
    lock.unlock();
    Overlay made;
    std::exception_ptr thrown;
    try {
      made = make_(next.records);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    next.made = std::move(made);
    next.thrown = std::move(thrown);
    // Sheets finish out of order: if 7 fails before 5 does, the mark moves down to 5, and 6 is
    // skipped if not yet started.
    if (!next.made || next.thrown) first_failed_ = std::min(first_failed_, number);
  }
  next.state = State::Made;
  made_.notify_all();
}

void SheetPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    waiting_.wait(lock, [&] { return stopping_ || started_ < given_; });
    if (stopping_) return;
    make_next(lock);
  }
}

}  // namespace folvane
