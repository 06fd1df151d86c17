/*
 * Runs the given callback on a fixed set of threads and returns its results in the order the pages
 * were given. give() queues a numbered slot and wakes the thread that number falls to, run() fills
 * the slot outside the lock, and take() waits for the front slot and removes it. One mutex guards
 * the queue and its numbering.
 */
#include "folvane/export/form_makers.hpp"

namespace folvane {

PageReader::PageReader(const EmbedOptions& options, folv::pdf::ReadCancel cancelled)
    : sources(documents, std::move(cancelled), options.decode_budget) {
  for (const auto& [stored, origin] : options.svg_origins) sources.add_svg_origin(stored, origin);
}

FormMakers::FormMakers(std::size_t threads, const EmbedOptions& options, std::function<bool()> stopped, Make make)
    : make_(std::move(make)), ready_(threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    // The options are held by reference and read on the new thread, so they must outlive the
    // threads.
    threads_.emplace_back([this, &options, stopped, i, threads] {
      PageReader reader(options, [this, stopped] { return stopping_.load(std::memory_order_relaxed) || stopped(); });
      run(reader, i, threads);
    });
  }
}

FormMakers::~FormMakers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (std::condition_variable& ready : ready_) ready.notify_all();
  for (std::jthread& thread : threads_) thread.join();
}

void FormMakers::give(const folv::core::Input& input, std::uint32_t page) {
  std::size_t number = 0;
  {
    std::lock_guard lock(mutex_);
    // Only the input's address is kept, so the input must stay in place until its form is taken.
    slots_.push_back(Slot{&input, page});
    number = first_ + slots_.size() - 1;
  }
  ready_[number % ready_.size()].notify_one();
}

MadeForm FormMakers::take() {
  std::unique_lock lock(mutex_);
  // The queue must not be empty here. A front slot made earlier passes at once, without a
  // notification.
  done_.wait(lock, [&] { return slots_.front().made || slots_.front().failure; });
  Slot slot = std::move(slots_.front());
  slots_.pop_front();
  ++first_;
  lock.unlock();
  if (slot.failure) std::rethrow_exception(slot.failure);
  return std::move(*slot.made);
}

void FormMakers::run(PageReader& reader, std::size_t first, std::size_t step) {
  std::unique_lock lock(mutex_);
  for (std::size_t number = first;; number += step) {
    ready_[first].wait(lock, [&] { return stopping_ || number < first_ + slots_.size(); });
    if (stopping_) return;
    // A slot is taken only once it is made, so it stays where it is meanwhile.
    const Slot& given = slots_[number - first_];
    const folv::core::Input& input = *given.input;
    const std::uint32_t page = given.page;
    lock.unlock();
    std::optional<MadeForm> made;
    std::exception_ptr failure;
    try {
      made = make_(reader, input, page);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // Takes made meanwhile shift the index: number 5 sits at 2 while `first_` is 3, and at 0 once
    // it is 5.
    Slot& slot = slots_[number - first_];
    slot.made = std::move(made);
    slot.failure = failure;
    // Waking the taker for a slot behind the front would only put it to sleep again.
    if (number == first_) done_.notify_one();
  }
}

}  // namespace folvane
