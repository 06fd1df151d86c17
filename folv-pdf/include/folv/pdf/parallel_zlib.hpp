// A zlib stream of large data compressed on several threads: the data is cut into pieces,
// each deflated on its own and joined in order into one stream.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace folv::pdf {

// Written piece by piece like ZlibWriter and read back in the same way. Each full piece of
// kPiece bytes goes to a worker thread, so that the caller goes on making data while earlier
// pieces compress; at most two pieces a thread are in flight, so memory stays bounded, and at
// the end the caller compresses the pieces not begun beside the threads. Data
// of less than a piece starts no thread. Each piece starts without the previous one's window,
// which costs about a per cent in size.
class ParallelZlibWriter {
 public:
  // Bytes of input a piece.
  static constexpr std::size_t kPiece = std::size_t{256} << 10;

  // Rows of `row_bytes` bytes of pixels of `pixel_bytes` bytes each, 8 bits a sample, to be
  // filtered as a PNG encoder filters them (the data of a /Predictor 15 stream) on the
  // compressing threads, before they are deflated; all are left as they are (filter None)
  // when the first piece deflates smaller so.
  struct PngRows {
    std::size_t row_bytes = 0;
    std::size_t pixel_bytes = 0;
  };

  // At compression `level` (0 to 9) on up to `threads` worker threads (at least one); with
  // `rows`, the data written must be whole rows, a piece holding as many as fit in kPiece
  // (at least one).
  static std::expected<ParallelZlibWriter, std::string> create(int level, unsigned threads,
                                                               std::optional<PngRows> rows = std::nullopt);
  ParallelZlibWriter(ParallelZlibWriter&&) noexcept;
  ParallelZlibWriter& operator=(ParallelZlibWriter&&) noexcept;
  // Drops the pieces not begun and joins the threads.
  ~ParallelZlibWriter();

  // Waits while the pieces in flight are at their bound; fails with a compressor's error.
  std::expected<void, std::string> write(std::string_view data);
  // The compressed bytes of the pieces done, in order, and not taken.
  std::size_t pending() const;
  // Hands over those bytes; the stream goes on.
  std::string take();
  // Waits for every piece and hands over the rest of the complete stream.
  std::expected<std::string, std::string> finish() &&;

  struct State;  // the pieces, the threads and the output, defined in the source

 private:
  explicit ParallelZlibWriter(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace folv::pdf
