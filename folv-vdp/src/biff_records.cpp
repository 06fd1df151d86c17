/*
 * Splits a workbook stream into records and reads the little-endian values inside them.
 * BiffRecords::next joins the CONTINUE bytes onto a record and notes in breaks where each begins,
 * which BiffCursor::characters needs to find the option byte there. The cursor never clears its
 * overrun mark, so a caller can make several reads and check once, as BiffText::read does.
 */
#include "biff_records.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "little_endian.hpp"

namespace folv::vdp {

std::expected<std::optional<BiffRecord>, VdpError> BiffRecords::next() {
  // The header of the record at `at`: its type and size, or none when the stream ends there.
  auto header = [&](std::uint64_t at) -> std::optional<std::pair<std::uint16_t, std::uint16_t>> {
    if (at + 4 > stream_.size()) return std::nullopt;
    return std::pair{le16(stream_, at), le16(stream_, at + 2)};
  };
  const auto head = header(position_);
  if (!head) return std::nullopt;
  const auto [type, size] = *head;
  if (position_ + 4 + size > stream_.size()) {
    return std::unexpected(VdpError::excel(
        fmt::format("record 0x{:04X} at offset {} runs past the end of the workbook stream", type, position_)));
  }
  record_.type = type;
  record_.offset = position_;
  record_.body = stream_.substr(position_ + 4, size);
  record_.breaks.clear();
  position_ += 4 + size;
  for (auto more = header(position_); more && more->first == biff::kContinue; more = header(position_)) {
    // A CONTINUE cut off by the end of the stream is left unread, so the next call fails on it.
    if (position_ + 4 + more->second > stream_.size()) break;
    // Bytes are copied only when a CONTINUE follows. A body of 10 bytes with continuations of 6
    // and 4 gives breaks 10 and 16.
    if (record_.breaks.empty()) joined_.assign(record_.body);
    record_.breaks.push_back(joined_.size());
    joined_.append(stream_.substr(position_ + 4, more->second));
    position_ += 4 + more->second;
  }
  // Set after the last append, since appending may move the buffer of joined_.
  if (!record_.breaks.empty()) record_.body = joined_;
  return record_;
}

std::uint8_t BiffCursor::u8() {
  if (left() < 1) {
    overrun_ = true;
    return 0;
  }
  return static_cast<std::uint8_t>(record_.body[at_++]);
}

std::uint16_t BiffCursor::u16() {
  const std::uint16_t low = u8();
  return static_cast<std::uint16_t>(low | u8() << 8);
}

std::uint32_t BiffCursor::u32() {
  const std::uint32_t low = u16();
  return low | static_cast<std::uint32_t>(u16()) << 16;
}

double BiffCursor::f64() {
  const std::uint64_t low = u32();
  return std::bit_cast<double>(low | static_cast<std::uint64_t>(u32()) << 32);
}

void BiffCursor::skip(std::size_t n) {
  if (left() < n) overrun_ = true;
  at_ += std::min(n, left());
}

std::string_view BiffCursor::bytes(std::size_t n) {
  if (left() < n) overrun_ = true;
  // The start is clamped because a cursor can be constructed past the end, where substr would
  // throw.
  const std::string_view out = record_.body.substr(std::min(at_, record_.body.size()), std::min(n, left()));
  at_ += out.size();
  return out;
}

std::u16string BiffCursor::characters(std::size_t count, bool wide) {
  std::u16string out;
  auto next_break = std::lower_bound(record_.breaks.begin(), record_.breaks.end(), at_);
  while (out.size() < count && !overrun_) {
    if (next_break != record_.breaks.end() && at_ == *next_break) {
      // The option byte is not counted as a character: five characters, three narrow before the
      // break and two wide after it, take 3 + 1 + 4 = 8 bytes.
      wide = (u8() & 0x01) != 0;
      ++next_break;
      continue;
    }
    out.push_back(wide ? u16() : u8());
  }
  if (overrun_) out.clear();
  return out;
}

}  // namespace folv::vdp
