/*
 * Serves qpdf's reads of a file from a set of cached windows, filled by pread at explicit offsets,
 * so the descriptor's own position plays no part. position_ is the only cursor. here() gives the
 * bytes held from it on, loading a window over the least recently used one when none holds it;
 * reads and the line-end search consume those bytes and advance the cursor. Failed system calls
 * throw with the file's name and errno.
 */
#include "pread_input_source.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace folv::pdf {
namespace {

[[noreturn]] void fail(const std::string& name, std::string_view what) {
  throw std::system_error(errno, std::system_category(), fmt::format("{}: {}", name, what));
}

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

}  // namespace

PreadInputSource::PreadInputSource(io::ScopedFd file, std::string description)
    : file_(std::move(file)), name_(std::move(description)) {}

// May return fewer bytes than asked, and 0 at the end of the file; position_ is left to the
// caller.
std::size_t PreadInputSource::read_at(char* buffer, std::size_t length, qpdf_offset_t offset) {
  ssize_t got = 0;
  do {
    got = ::pread(file_.get(), buffer, length, offset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) fail(name_, fmt::format("read at offset {}", offset));
  return static_cast<std::size_t>(got);
}

PreadInputSource::Window* PreadInputSource::holding() {
  for (Window& window : windows_) {
    if (position_ >= window.start && position_ - window.start < static_cast<qpdf_offset_t>(window.size)) {
      window.last_use = ++uses_;
      return &window;
    }
  }
  return nullptr;
}

PreadInputSource::Window* PreadInputSource::fill() {
  constexpr auto span = static_cast<qpdf_offset_t>(kWindowSize);
  // A read just before a window is most likely one of a walk backwards through the
  // file: the new window ends where that one begins.
  qpdf_offset_t start = position_;
  for (const Window& window : windows_) {
    if (window.size > 0 && position_ < window.start && window.start - position_ < span) {
      // Were the span 1000 and a window to start at 5000, a read at 4999 would load 4000 to 4999,
      // which also serves the steps back that follow.
      start = std::max<qpdf_offset_t>(0, window.start - span);
      break;
    }
  }
  Window& window = *std::ranges::min_element(windows_, {}, &Window::last_use);
  if (!window.bytes) window.bytes = std::make_unique_for_overwrite<char[]>(kWindowSize);
  window.size = 0;  // holding nothing should the read fail
  window.start = start;
  window.size = read_at(window.bytes.get(), kWindowSize, start);
  window.last_use = ++uses_;
  // A read that stops short of the position means it lies at or past the end of the file.
  return position_ - start < static_cast<qpdf_offset_t>(window.size) ? &window : nullptr;
}

// The view points into a window's buffer, so it holds only until a later fill() reuses that
// window. Empty means the end of the file.
std::string_view PreadInputSource::here() {
  const Window* window = holding();
  if (window == nullptr) window = fill();
  if (window == nullptr) return {};
  const auto from = static_cast<std::size_t>(position_ - window->start);
  return {window->bytes.get() + from, window->size - from};
}

void PreadInputSource::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t base = 0;
  if (whence == SEEK_CUR) {
    base = position_;
  } else if (whence == SEEK_END) {
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0) fail(name_, "stat");
    base = status.st_size;
  }
  if (base + offset < 0) {
    // No system call has failed here, and fail() takes its code from errno.
    errno = EINVAL;
    fail(name_, fmt::format("seek to offset {} before the start", offset));
  }
  // A position past the end is accepted; reads from there give 0 bytes.
  position_ = base + offset;
}

std::size_t PreadInputSource::read(char* buffer, std::size_t length) {
  last_offset = position_;
  std::size_t done = 0;
  while (done < length) {
    // Bytes a window already holds are copied first. A short direct read is not taken for the end:
    // the loop goes on until a read gives nothing.
    if (length - done >= kWindowSize && holding() == nullptr) {
      // A large read goes straight into the caller's buffer.
      const std::size_t got = read_at(buffer + done, length - done, position_);
      if (got == 0) break;
      done += got;
      position_ += static_cast<qpdf_offset_t>(got);
      continue;
    }
    const std::string_view bytes = here();
    if (bytes.empty()) break;
    const std::size_t take = std::min(bytes.size(), length - done);
    std::memcpy(buffer + done, bytes.data(), take);
    done += take;
    position_ += static_cast<qpdf_offset_t>(take);
  }
  return done;
}

// The file still holds the character, so stepping back is enough.
void PreadInputSource::unreadCh(char) {
  if (position_ > 0) --position_;
}

void PreadInputSource::skip_run(bool line_ends) {
  // A run can cross windows: when the bytes held are all of its kind, the next ones are fetched.
  for (std::string_view bytes = here(); !bytes.empty(); bytes = here()) {
    const auto other = std::ranges::find_if(bytes, [line_ends](char c) { return is_line_end(c) != line_ends; });
    position_ += other - bytes.begin();
    if (other != bytes.end()) return;
  }
}

qpdf_offset_t PreadInputSource::findAndSkipNextEOL() {
  // The offset of the first CR or LF from here (the end of the file when there is
  // none), and the position after the run of CRs and LFs it starts.
  skip_run(false);
  // From the start of "ab\r\n\ncd" the result is 2 and the position ends at 5, on the "c".
  const qpdf_offset_t result = position_;
  skip_run(true);
  return result;
}

}  // namespace folv::pdf
