// The failure of every update operation: a fixed code the front end can tell apart and
// a readable message, turned into the command's error text "{code}: {message}".
#pragma once

#include <string>
#include <string_view>

namespace folvane::updates {

enum class UpdateCode { Network, Malformed, Unauthorized, RateLimited, Server, NotFound, Io, Checksum, Launch };

// "update_network", "update_malformed", …
std::string_view code_text(UpdateCode code);

class UpdateError {
 public:
  UpdateError(UpdateCode code, std::string message) : code_(code), message_(std::move(message)) {}

  UpdateCode code() const { return code_; }
  const std::string& message() const { return message_; }
  // The command's error text: "{code}: {message}".
  std::string to_string() const;

  friend bool operator==(const UpdateError&, const UpdateError&) = default;

 private:
  UpdateCode code_;
  std::string message_;
};

// "the update response is invalid: {detail}", code update_malformed.
UpdateError invalid_response(std::string_view detail);

// The error of a file step: "{words} {path}: {reason}", code update_io.
UpdateError io_error(std::string_view words, std::string_view path, std::string_view reason);

}  // namespace folvane::updates
