// Where the command layer sends named events for the page: the shell in the application,
// a recorder in tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace folvane {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Sends `payload_json` (JSON text) under `event` to every web view, after every event
  // sent before it; the error text when the event cannot be sent.
  virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace folvane
