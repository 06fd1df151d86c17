// Downloads an offered installer into the update folder: streamed into "{name}.part",
// bounded by the announced size, checked against the announced SHA-256 digest, and only
// then moved onto its final name, replacing an older installer of that name.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "folvane/commands/event_emitter.hpp"
#include "folvane/updates/update_error.hpp"
#include "folvane/updates/update_offer.hpp"
#include "folvane/updates/update_settings.hpp"

namespace folvane::updates {

// Called after each piece has been written, with the bytes written so far and the
// expected total (the announced body length, else the offer's size).
using ProgressReporter = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

// The full path of the verified installer. The key goes only to an address of the same
// origin as the server base.
std::expected<std::filesystem::path, UpdateError> download_update(
    const UpdateInfo& info, const std::filesystem::path& folder, std::string_view server_base,
    std::optional<std::string_view> key, const UpdateSettings& settings, const ProgressReporter& progress);

// Sends "update_progress" {downloaded, total}: on the first call, then at most once per
// interval, and on every call that reaches or passes the total. A failed send is ignored.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressThrottle(std::shared_ptr<EventEmitter> events, std::function<Clock::time_point()> now = Clock::now,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(100))
      : events_(std::move(events)), now_(std::move(now)), interval_(interval) {}

  void operator()(std::uint64_t downloaded, std::uint64_t total);

 private:
  std::shared_ptr<EventEmitter> events_;
  std::function<Clock::time_point()> now_;
  std::chrono::milliseconds interval_;
  std::optional<Clock::time_point> last_sent_;
};

}  // namespace folvane::updates
