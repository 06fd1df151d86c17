// The records of a BIFF workbook stream, each with the CONTINUE records after it joined
// on, and a cursor over one record's bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

// The record types the XLS reader reads.
namespace biff {
enum RecordType : std::uint16_t {
  kFormula = 0x0006,
  kEndOfFile = 0x000A,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kCodePage = 0x0042,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kArray = 0x0221,
  kTable = 0x0236,
  kRk = 0x027E,
  kFormulaBiff4 = 0x0406,  // the FORMULA id of BIFF4, which some writers of later versions still use
  kSharedFormula = 0x04BC,
  kBeginOfFile = 0x0809,
};
}  // namespace biff

struct BiffRecord {
  std::uint16_t type = 0;
  std::uint64_t offset = 0;         // of its header in the stream
  std::string_view body;            // its bytes and those of the CONTINUE records after it
  std::vector<std::size_t> breaks;  // where in `body` each CONTINUE record's bytes begin
};

// The records from `offset` of `stream` on, in order. A record that runs past the end of
// the stream fails with its type and offset; a few bytes too short for a record header
// end the stream.
class BiffRecords {
 public:
  BiffRecords(std::string_view stream, std::uint64_t offset) : stream_(stream), position_(offset) {}

  // The next record, valid until the next call; none at the end of the stream.
  std::expected<std::optional<BiffRecord>, VdpError> next();

 private:
  std::string_view stream_;
  std::uint64_t position_;
  std::string joined_;
  BiffRecord record_;
};

// Reads one record's bytes in order. A read past the end gives zeros and marks the
// cursor as overrun.
class BiffCursor {
 public:
  explicit BiffCursor(const BiffRecord& record, std::size_t at = 0) : record_(record), at_(at) {}

  std::size_t position() const { return at_; }
  std::size_t left() const { return at_ < record_.body.size() ? record_.body.size() - at_ : 0; }
  bool overrun() const { return overrun_; }

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  double f64();
  void skip(std::size_t n);
  std::string_view bytes(std::size_t n);
  // `count` characters of BIFF8 text, each of one byte (the low byte of a UTF-16 unit) or
  // two as `wide` says; where a CONTINUE record begins among them, its first byte says
  // anew which.
  std::u16string characters(std::size_t count, bool wide);

 private:
  const BiffRecord& record_;
  std::size_t at_;
  bool overrun_ = false;
};

}  // namespace folv::vdp
