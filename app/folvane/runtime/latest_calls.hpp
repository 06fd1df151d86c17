// Calls where only the latest of a key matters: starting one cancels the one before it
// with the same key, so that a preview the user has moved on from stops its work.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace folvane {

class LatestCalls {
 public:
  // Starts a call under `key` and cancels the call of that key before it. The answer
  // turns true once a later call of the key starts; it may outlive this object.
  std::function<bool()> begin(const std::string& key);

 private:
  std::mutex mutex_;
  // The flag of the latest call of each key, held while its call holds it.
  std::map<std::string, std::weak_ptr<std::atomic<bool>>, std::less<>> latest_;
};

}  // namespace folvane
