/*
 * Messages cross a stream socket, which keeps no boundaries, as a 64-bit length followed by that
 * many bytes. `send_message` and `receive_message` each make two passes, one for the length and
 * one for the bytes, through loops that carry on after partial transfers and interruptions.
 */
#include "folv/io/helper_channel.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace folv::io {
namespace {

int send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return errno;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return 0;
}

using Clock = std::chrono::steady_clock;

// Fills `size` bytes, waiting at most until `deadline` when there is one.
std::expected<void, ReadFailure> receive_all(int fd, char* data, std::size_t size,
                                             const std::optional<Clock::time_point>& deadline) {
  while (size > 0) {
    if (deadline) {
      // Recomputed on each pass against a fixed end, so data trickling in does not extend the
      // wait. Less than a whole millisecond left rounds to 0 and counts as timed out.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return std::unexpected(ReadFailure{ETIMEDOUT});
      pollfd ready{fd, POLLIN, 0};
      // The cap keeps the wait within an int; when it runs out early, the loop looks at the
      // deadline again.
      const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1'000'000)));
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) return std::unexpected(ReadFailure{errno});
      if (polled == 0) continue;
    }
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(ReadFailure{errno});
    if (got == 0) return std::unexpected(ReadFailure{0});
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace

int send_message(int fd, std::string_view bytes) {
  const std::uint64_t size = bytes.size();
  if (int error = send_all(fd, reinterpret_cast<const char*>(&size), sizeof size)) return error;
  return send_all(fd, bytes.data(), bytes.size());
}

std::expected<std::string, ReadFailure> receive_message(int fd, std::uint64_t most, int deadline_ms) {
  std::optional<Clock::time_point> deadline;
  // One deadline covers both the length and the bytes.
  if (deadline_ms >= 0) deadline = Clock::now() + std::chrono::milliseconds(deadline_ms);
  std::uint64_t size = 0;
  if (auto got = receive_all(fd, reinterpret_cast<char*>(&size), sizeof size, deadline); !got) {
    return std::unexpected(got.error());
  }
  // Checked before the buffer is sized, so an oversized length allocates nothing. The message's
  // bytes stay unread in the socket, which is then no longer at the start of a message.
  if (size > most) return std::unexpected(ReadFailure{EMSGSIZE});
  std::string bytes;
  bytes.resize(size);
  if (auto got = receive_all(fd, bytes.data(), bytes.size(), deadline); !got) return std::unexpected(got.error());
  return bytes;
}

}  // namespace folv::io
