// What the plan's notices read of an input's file, read once per file content: the plan
// command runs on every layout change, and an input's bytes never change under its hash.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "folv/core/input.hpp"

namespace folvane {

template <class T>
class ContentMemo {
 public:
  // What `read` gives for the input, kept under its hash; an input without one is read each
  // time. Any thread; `read` runs outside the lock.
  template <class Read>
  T get(const folv::core::Input& input, Read&& read) {
    if (auto found = find(input)) return *found;
    return keep(input, std::forward<Read>(read)());
  }

  // The same for a read that can fail (an std::expected of T): a failure is given back and
  // not kept, so the next call reads again.
  template <class Read>
  auto try_get(const folv::core::Input& input, Read&& read) -> decltype(read()) {
    if (auto found = find(input)) return *found;
    auto value = std::forward<Read>(read)();
    if (!value) return value;
    return keep(input, std::move(*value));
  }

 private:
  std::optional<T> find(const folv::core::Input& input) {
    if (input.hash_hex.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (auto found = by_hash_.find(input.hash_hex); found != by_hash_.end()) return found->second;
    return std::nullopt;
  }

  T keep(const folv::core::Input& input, T value) {
    if (input.hash_hex.empty()) return value;
    std::lock_guard lock(mutex_);
    return by_hash_.try_emplace(input.hash_hex, std::move(value)).first->second;
  }

  std::mutex mutex_;
  std::map<std::string, T, std::less<>> by_hash_;
};

}  // namespace folvane
