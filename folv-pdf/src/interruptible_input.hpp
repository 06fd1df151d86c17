// The parser's view of a file that the caller can stop reading: every access to the
// file asks the caller's cancellation (and, while the parser works under one, a
// deadline) now and then, and once either has ended the read, every access fails.
#pragma once

#include <qpdf/InputSource.hh>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "folv/pdf/reader.hpp"

namespace folv::pdf {

class QPDF_DLL_CLASS InterruptibleInput : public InputSource {
 public:
  enum class Stop : std::uint8_t { None, Cancelled, Deadline };

  // What an access throws once the read has been stopped.
  class Stopped : public std::runtime_error {
   public:
    explicit Stopped(Stop why) : std::runtime_error(why == Stop::Cancelled ? "cancelled" : "deadline passed") {}
  };

  InterruptibleInput(std::shared_ptr<InputSource> file, ReadCancel cancelled)
      : file_(std::move(file)), cancelled_(std::move(cancelled)) {}

  // Why the read was stopped; None while it goes on.
  Stop stopped() const { return stopped_; }
  // Asks at once, and throws Stopped once the read is to stop.
  void check_now() {
    accesses_ = 0;
    check();
  }

  // Sets a deadline, `limit` from now or at `end`, until the scope ends; within an outer
  // one, the earlier of the two holds.
  class Deadline {
   public:
    Deadline(InterruptibleInput& input, std::chrono::seconds limit)
        : Deadline(input, std::chrono::steady_clock::now() + limit) {}
    Deadline(InterruptibleInput& input, std::chrono::steady_clock::time_point end)
        : input_(input), outer_(input.deadline_) {
      input_.deadline_ = outer_ ? std::min(*outer_, end) : end;
    }
    ~Deadline() { input_.deadline_ = outer_; }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

   private:
    InterruptibleInput& input_;
    std::optional<std::chrono::steady_clock::time_point> outer_;
  };

  qpdf_offset_t findAndSkipNextEOL() override;
  const std::string& getName() const override { return file_->getName(); }
  qpdf_offset_t tell() override { return file_->tell(); }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { file_->rewind(); }
  std::size_t read(char* buffer, std::size_t length) override;
  void unreadCh(char ch) override { file_->unreadCh(ch); }

 private:
  // The clock and the cancellation are asked once in this many accesses: the parser
  // reads a few bytes at a time.
  static constexpr std::uint32_t kChecksEvery = 64;

  // Throws Stopped once the read is to stop.
  void check();

  std::shared_ptr<InputSource> file_;
  ReadCancel cancelled_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  Stop stopped_ = Stop::None;
  std::uint32_t accesses_ = 0;
};

}  // namespace folv::pdf
