// How much decoded stream data the readers of one export hold at once, across its
// threads: a content bomb decoded by two readers together fails cleanly at the budget
// instead of exhausting the memory of the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace folv::pdf {

class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t capacity) : capacity_(capacity) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Takes `bytes`; false, taking nothing, when fewer are left. From any thread.
  bool take(std::uint64_t bytes);
  // Gives `bytes` back. Once 256 MiB have come back since the highest hold, or all of a
  // hold of 32 MiB or more, the memory the allocator kept of it goes back to the system: a
  // refused picture that held much leaves the program as large as it was.
  void give_back(std::uint64_t bytes);
  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t left() const;

 private:
  const std::uint64_t capacity_;
  std::atomic<std::uint64_t> held_{0};
  // The most held since the allocator last gave memory back, from what was held then.
  std::atomic<std::uint64_t> peak_{0};
};

// The budget of one export: one stream at the decoder's limit and half as much again,
// so that a single stream decodes as it would alone.
inline constexpr std::uint64_t kExportDecodeBudget = (std::uint64_t{3} << 30) / 2;

// The one budget of kExportDecodeBudget that every road of the process shares (exports,
// previews, thumbnails, the plan's notices, the measuring of inputs): two of them at once
// hold no more decoded data together than one export may.
const std::shared_ptr<DecodeBudget>& process_decode_budget();

// A decoder's hold on a budget (none: unbounded): what its buffers hold as they grow,
// given back when the charge ends, or when the bytes it is handed on with are dropped.
class DecodeCharge {
 public:
  explicit DecodeCharge(std::shared_ptr<DecodeBudget> budget) : budget_(std::move(budget)) {}
  ~DecodeCharge() { release(held_); }
  DecodeCharge(const DecodeCharge&) = delete;
  DecodeCharge& operator=(const DecodeCharge&) = delete;

  // Takes `bytes` more; false, taking nothing, when the budget has fewer left.
  bool add(std::uint64_t bytes);
  // Gives `buffer` room for `capacity` bytes, the growth taken first; false, leaving the
  // buffer as it was, when the budget refuses it. Grows to exactly `capacity`:
  // std::string may take twice its old capacity, which near a limit of 1 GiB is 2 GiB.
  bool grow(std::string& buffer, std::size_t capacity);
  // Gives back the room `buffer` does not use when that is more than a quarter of its size.
  void shrink(std::string& buffer);
  void release(std::uint64_t bytes);
  // What the budget has left; unbounded without one.
  std::uint64_t left() const;
  std::uint64_t held() const { return held_; }
  // The budget's capacity; unbounded without one.
  std::uint64_t capacity() const;
  // `bytes`, keeping what this charge holds until they are dropped.
  std::shared_ptr<const std::string> hand_on(std::string bytes) &&;

 private:
  std::shared_ptr<DecodeBudget> budget_;
  std::uint64_t held_ = 0;
};

}  // namespace folv::pdf
