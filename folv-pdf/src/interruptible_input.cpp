#include "interruptible_input.hpp"

namespace folv::pdf {

void InterruptibleInput::check() {
  if (stopped_ == Stop::None && accesses_++ % kChecksEvery == 0) {
    if (cancelled_ && cancelled_()) {
      stopped_ = Stop::Cancelled;
    } else if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
      stopped_ = Stop::Deadline;
    }
  }
  // The parser catches some failures and goes on; each of its further accesses fails too.
  if (stopped_ != Stop::None) throw Stopped(stopped_);
}

qpdf_offset_t InterruptibleInput::findAndSkipNextEOL() {
  check();
  return file_->findAndSkipNextEOL();
}

void InterruptibleInput::seek(qpdf_offset_t offset, int whence) {
  check();
  file_->seek(offset, whence);
}

std::size_t InterruptibleInput::read(char* buffer, std::size_t length) {
  check();
  const std::size_t got = file_->read(buffer, length);
  last_offset = file_->getLastOffset();
  return got;
}

}  // namespace folv::pdf
