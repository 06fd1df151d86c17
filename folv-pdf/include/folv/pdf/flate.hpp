// Flate (zlib) compression of stream data.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace folv::pdf {

// A zlib stream of `data` at compression `level` (0 to 9), or the compressor's error
// text (it can fail only for want of memory).
std::expected<std::string, std::string> flate_encode(std::string_view data, int level = 6);

// A zlib stream written piece by piece into a growing buffer through a 32 KiB work buffer,
// so that a caller never holds its uncompressed data whole.
class ZlibWriter {
 public:
  // At compression `level` (0 to 9).
  static std::expected<ZlibWriter, std::string> create(int level = 6);
  ZlibWriter(ZlibWriter&&) noexcept;
  ZlibWriter& operator=(ZlibWriter&&) noexcept;
  ~ZlibWriter();

  std::expected<void, std::string> write(std::string_view data);
  // The compressed bytes made so far and not taken.
  std::size_t pending() const;
  // Hands over those bytes; the stream goes on.
  std::string take();
  // Flushes the stream and hands over the complete compressed data.
  std::expected<std::string, std::string> finish() &&;

 private:
  struct State;
  explicit ZlibWriter(std::unique_ptr<State> state);
  std::expected<void, std::string> deflate_all(std::string_view data, int flush);

  std::unique_ptr<State> state_;
};

}  // namespace folv::pdf
