#include "pread_input_source.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace folv::pdf {
namespace {

constexpr std::size_t kWindow = 64 * 1024;

[[noreturn]] void fail(const std::string& name, std::string_view what) {
  throw std::system_error(errno, std::system_category(), fmt::format("{}: {}", name, what));
}

}  // namespace

PreadInputSource::PreadInputSource(ScopedFd file, std::string description)
    : file_(std::move(file)), name_(std::move(description)), window_(kWindow) {}

std::size_t PreadInputSource::available() const {
  if (position_ < window_start_ || position_ >= window_start_ + static_cast<qpdf_offset_t>(window_size_)) return 0;
  return window_size_ - static_cast<std::size_t>(position_ - window_start_);
}

bool PreadInputSource::fill() {
  // A read just before the window is most likely one of a walk backwards through the
  // file: the new window ends where the old one began.
  qpdf_offset_t start = position_;
  if (window_size_ > 0 && position_ < window_start_ && window_start_ - position_ < static_cast<qpdf_offset_t>(kWindow)) {
    start = std::max<qpdf_offset_t>(0, window_start_ - static_cast<qpdf_offset_t>(kWindow));
  }
  ssize_t got = 0;
  do {
    got = ::pread(file_.get(), window_.data(), window_.size(), start);
  } while (got < 0 && errno == EINTR);
  if (got < 0) fail(name_, fmt::format("read at offset {}", start));
  window_start_ = start;
  window_size_ = static_cast<std::size_t>(got);
  return available() > 0;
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
    errno = EINVAL;
    fail(name_, fmt::format("seek to offset {} before the start", offset));
  }
  position_ = base + offset;
}

std::size_t PreadInputSource::read(char* buffer, std::size_t length) {
  last_offset = position_;
  std::size_t done = 0;
  while (done < length) {
    if (available() == 0) {
      if (length - done >= window_.size()) {
        // A large read goes straight into the caller's buffer.
        ssize_t got = 0;
        do {
          got = ::pread(file_.get(), buffer + done, length - done, position_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) fail(name_, fmt::format("read at offset {}", position_));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        position_ += got;
        continue;
      }
      if (!fill()) break;
    }
    const std::size_t take = std::min(available(), length - done);
    std::memcpy(buffer + done, window_.data() + (position_ - window_start_), take);
    done += take;
    position_ += static_cast<qpdf_offset_t>(take);
  }
  return done;
}

void PreadInputSource::unreadCh(char) {
  if (position_ > 0) --position_;
}

qpdf_offset_t PreadInputSource::findAndSkipNextEOL() {
  // The offset of the first CR or LF from here (the end of the file when there is
  // none), and the position after the run of CRs and LFs it starts.
  for (;;) {
    if (available() == 0 && !fill()) return position_;
    const char* begin = window_.data() + (position_ - window_start_);
    const char* end = begin + available();
    const char* eol = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
    position_ += eol - begin;
    if (eol != end) break;
  }
  const qpdf_offset_t result = position_;
  for (;;) {
    if (available() == 0 && !fill()) break;
    const char c = window_[static_cast<std::size_t>(position_ - window_start_)];
    if (c != '\r' && c != '\n') break;
    ++position_;
  }
  return result;
}

}  // namespace folv::pdf
