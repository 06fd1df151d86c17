// The messages between the program and a helper process of its own, over one stream
// socket: each a 64-bit length (native order, both ends are one build) and its bytes,
// laid out with MessageWriter and read back with MessageReader.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace folv::io {

// The descriptors a helper process finds its socket and its canvas at: a memory file the
// program shares with it, where the helper puts what is too large to copy through the
// socket (a page's pixels).
inline constexpr int kHelperSocketFd = 3;
inline constexpr int kHelperCanvasFd = 4;

// Sends one message, retrying after interruptions and never raising SIGPIPE; 0, or errno.
int send_message(int fd, std::string_view bytes);

// What ended a read: errno, or 0 for the end of the stream (before or inside a message).
struct ReadFailure {
  int error = 0;
};

// Reads one message of at most `most` bytes (a longer one is EMSGSIZE). With a deadline
// (milliseconds from now, negative: none), a message not whole by then is ETIMEDOUT.
std::expected<std::string, ReadFailure> receive_message(int fd, std::uint64_t most, int deadline_ms = -1);

class MessageWriter {
 public:
  template <typename T>
  MessageWriter& number(T value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  // A length, then the bytes.
  MessageWriter& text(std::string_view value) {
    number<std::uint64_t>(value.size());
    bytes_.append(value);
    return *this;
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads what MessageWriter wrote, in the same order; each read is none past the end.
class MessageReader {
 public:
  explicit MessageReader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  std::optional<T> number() {
    if (bytes_.size() < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
    return value;
  }
  std::optional<std::string_view> text() {
    auto size = number<std::uint64_t>();
    if (!size || *size > bytes_.size()) return std::nullopt;
    std::string_view value = bytes_.substr(0, *size);
    bytes_.remove_prefix(*size);
    return value;
  }
  // What is left, all of it.
  std::string_view rest() { return std::exchange(bytes_, {}); }

 private:
  std::string_view bytes_;
};

}  // namespace folv::io
