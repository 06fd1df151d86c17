#include "folv/pdf/decode_budget.hpp"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace folv::pdf {

namespace {

// What given back since the last peak has the allocator's memory released, and what
// peak does once nothing is held.
constexpr std::uint64_t kReleasedFrom = std::uint64_t{256} << 20;
constexpr std::uint64_t kReleasedOnceEmpty = std::uint64_t{32} << 20;

// Hands the memory the allocator keeps free back to the system: tcmalloc's where the
// program is linked with it, else glibc's.
void release_free_memory() {
  using Release = void (*)();
  static const auto release = reinterpret_cast<Release>(::dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory"));
  if (release != nullptr) {
    release();
  } else {
    ::malloc_trim(0);
  }
}

}  // namespace

bool DecodeBudget::take(std::uint64_t bytes) {
  std::uint64_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > capacity_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  held += bytes;
  for (std::uint64_t peak = peak_.load(std::memory_order_relaxed);
       held > peak && !peak_.compare_exchange_weak(peak, held, std::memory_order_relaxed);) {
  }
  return true;
}

void DecodeBudget::give_back(std::uint64_t bytes) {
  const std::uint64_t held = held_.fetch_sub(bytes, std::memory_order_relaxed) - bytes;
  std::uint64_t peak = peak_.load(std::memory_order_relaxed);
  const bool released_much = peak - std::min(peak, held) >= kReleasedFrom;
  const bool emptied = held == 0 && peak >= kReleasedOnceEmpty;
  if (!released_much && !emptied) return;
  if (peak_.compare_exchange_strong(peak, held, std::memory_order_relaxed)) release_free_memory();
}

std::uint64_t DecodeBudget::left() const { return capacity_ - held_.load(std::memory_order_relaxed); }

const std::shared_ptr<DecodeBudget>& process_decode_budget() {
  static const auto budget = std::make_shared<DecodeBudget>(kExportDecodeBudget);
  return budget;
}

bool DecodeCharge::add(std::uint64_t bytes) {
  if (budget_ && !budget_->take(bytes)) return false;
  held_ += bytes;
  return true;
}

namespace {

// What a buffer of `capacity` holds beyond the string's own small room, which is no
// allocation.
std::size_t allocated(std::size_t capacity) { return capacity > std::string().capacity() ? capacity : 0; }

}  // namespace

bool DecodeCharge::grow(std::string& buffer, std::size_t capacity) {
  if (capacity <= buffer.capacity()) return true;
  // While the bytes move, the old buffer and the new one are both held: the new one is
  // taken whole before the old is given back, so the budget bounds the peak too.
  if (!add(capacity)) return false;
  // From empty, reserve takes exactly what it is asked for (beyond the small-string room).
  std::string bigger;
  bigger.reserve(capacity);
  bigger.append(buffer);
  buffer.swap(bigger);
  const std::size_t old = allocated(bigger.capacity());
  bigger = std::string();
  release(old);
  return true;
}

void DecodeCharge::shrink(std::string& buffer) {
  const std::size_t before = buffer.capacity();
  if (before - buffer.size() <= buffer.size() / 4) return;
  buffer.shrink_to_fit();
  release(allocated(before) - std::min(allocated(before), allocated(buffer.capacity())));
}

void DecodeCharge::release(std::uint64_t bytes) {
  bytes = std::min(bytes, held_);
  if (budget_) budget_->give_back(bytes);
  held_ -= bytes;
}

std::uint64_t DecodeCharge::left() const {
  return budget_ ? budget_->left() : std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t DecodeCharge::capacity() const {
  return budget_ ? budget_->capacity() : std::numeric_limits<std::uint64_t>::max();
}

std::shared_ptr<const std::string> DecodeCharge::hand_on(std::string bytes) && {
  if (!budget_ || held_ == 0) return std::make_shared<const std::string>(std::move(bytes));
  auto owned = std::make_unique<const std::string>(std::move(bytes));
  return std::shared_ptr<const std::string>(
      owned.release(), [budget = std::move(budget_), held = std::exchange(held_, 0)](const std::string* data) {
        // Freed first, so that the memory is free when the budget may hand it back.
        delete data;
        budget->give_back(held);
      });
}

}  // namespace folv::pdf
