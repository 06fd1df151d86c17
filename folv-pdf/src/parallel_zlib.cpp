#include "folv/pdf/parallel_zlib.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "deflater.hpp"
#include "row_filter.hpp"

namespace folv::pdf {
namespace {

using Result = std::expected<std::string, std::string>;

// The raw deflate blocks of one piece: a piece before the last ends with a sync flush, on a
// byte boundary and without the final-block bit, so that the next piece's blocks can follow.
Result deflate_piece(std::string_view data, int level, bool last) {
  try {
    thread_local Deflater deflater;
    auto started = deflater.start(level, -MAX_WBITS);
    if (!started) return std::unexpected(started.error());
    z_stream& zs = **started;
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      zs.next_out = reinterpret_cast<Bytef*>(out.data()) + zs.total_out;
      zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
      const int status = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
      const bool done = last ? status == Z_STREAM_END : (status == Z_OK && zs.avail_in == 0 && zs.avail_out != 0);
      if (done) break;
      if (status != Z_OK && status != Z_BUF_ERROR) return std::unexpected(std::string(zError(status)));
      out.resize(out.size() * 2);
    }
    out.resize(static_cast<std::size_t>(zs.total_out));
    return out;
  } catch (const std::bad_alloc&) {
    // An exception would end the process from a worker thread.
    return std::unexpected(std::string("insufficient memory"));
  }
}

// The zlib header's second byte for `level`, as zlib writes it: the level's class in the top
// two bits, and the check bits that make the header a multiple of 31.
char header_flags(int level) {
  const unsigned kind = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned flags = kind << 6;
  flags += 31 - ((0x78u << 8) + flags) % 31;
  return static_cast<char>(flags);
}

}  // namespace

struct ParallelZlibWriter::State {
  struct Piece {
    std::string input;       // dropped once compressed
    std::string prior;       // with rows, the row before the piece's first (none before the first piece)
    std::size_t length = 0;  // of the data deflated: with rows, once they are filtered
    bool last = false;       // ends the stream
    uLong adler = 1;
    std::optional<Result> output;
  };

  int level = 6;
  unsigned max_threads = 1;
  std::optional<PngRows> rows;
  std::size_t piece_bytes = kPiece;          // whole rows, with rows
  std::string input;                         // the piece being filled, on the caller's side
  std::string last_row;                      // with rows, the last of the pieces submitted
  bool decided = false;                      // with rows, whether the first piece has chosen `predict`
  bool predict = true;                       // rows filtered, else each left as it is
  std::string out{'\x78', header_flags(6)};  // what is ready to be taken, the header first
  uLong adler = 1;                           // of all input whose output is in `out` or was taken
  std::optional<std::string> error;

  std::mutex mutex;
  std::condition_variable_any submitted;
  std::condition_variable done;
  // The pieces whose output is not collected, the oldest first; the first `started` have
  // been begun.
  std::deque<Piece> pieces;
  std::size_t started = 0;
  // Last, so that they are joined before the rest goes.
  std::vector<std::jthread> threads;

  std::size_t bound() const { return 2 * static_cast<std::size_t>(max_threads); }

  // Compresses the oldest piece not begun; the lock is held, and released meanwhile.
  void compress_next(std::unique_lock<std::mutex>& lock) {
    // A deque keeps its elements in place as others come and go; this one stays until
    // its output is collected.
    Piece& piece = pieces[started++];
    std::string data = std::move(piece.input);
    const std::string prior = std::move(piece.prior);
    lock.unlock();
    Compressed result = compress(std::move(data), prior, piece.last, predict);
    lock.lock();
    finish_piece(piece, std::move(result));
  }

  // The first piece of rows, compressed predicted and as it is on the caller's thread before
  // any thread runs, keeping the smaller: whether its rows are predicted holds for the rest.
  // Fine noise over smooth colour, such as a photograph's grain, can deflate larger once
  // predicted, its rows matching the rows above them better as they are.
  void compress_first(std::unique_lock<std::mutex>& lock) {
    Piece& piece = pieces[started++];
    std::string data = std::move(piece.input);
    lock.unlock();
    Compressed predicted = compress(data, {}, piece.last, true);
    Compressed kept = compress(std::move(data), {}, piece.last, false);
    predict = !kept.output || (predicted.output && predicted.output->size() <= kept.output->size());
    lock.lock();
    finish_piece(piece, std::move(predict ? predicted : kept));
  }

  struct Compressed {
    Result output;
    uLong adler = 1;  // of the data deflated
    std::size_t length = 0;
  };

  // A piece's data deflated; with rows, filtered first, or each row left as it is (filter type
  // None) unless `predicted`.
  Compressed compress(std::string data, std::string_view prior, bool last, bool predicted) const {
    Result form = rows ? filtered(data, prior, predicted) : Result(std::move(data));
    if (!form) return {std::move(form)};
    const uLong sum = adler32(1, reinterpret_cast<const Bytef*>(form->data()), static_cast<uInt>(form->size()));
    return {deflate_piece(*form, level, last), sum, form->size()};
  }

  // Under the lock.
  void finish_piece(Piece& piece, Compressed result) {
    piece.adler = result.adler;
    piece.length = result.length;
    piece.output = std::move(result.output);
    done.notify_one();
  }

  Result filtered(std::string_view data, std::string_view prior, bool predicted) const {
    try {
      std::string out;
      if (predicted) {
        filter_rows(data, prior, rows->row_bytes, rows->pixel_bytes, out);
      } else {
        out.reserve(data.size() + data.size() / rows->row_bytes);
        for (std::size_t at = 0; at < data.size(); at += rows->row_bytes) {
          out.push_back('\0');
          out.append(data.substr(at, rows->row_bytes));
        }
      }
      return out;
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("insufficient memory"));
    }
  }

  void run(const std::stop_token& stop) {
    std::unique_lock lock(mutex);
    while (submitted.wait(lock, stop, [this] { return started < pieces.size(); })) compress_next(lock);
  }

  // Moves the finished pieces at the front into `out`; the lock is held.
  void collect() {
    while (!pieces.empty() && pieces.front().output) {
      Piece& piece = pieces.front();
      if (!*piece.output) {
        if (!error) error = piece.output->error();
      } else {
        out += **piece.output;
      }
      adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.length));
      pieces.pop_front();
      --started;
    }
  }

  // Collects until at most `most` pieces are in flight; with `help`, compressing pieces not
  // begun rather than waiting while there are any.
  void settle(std::unique_lock<std::mutex>& lock, std::size_t most, bool help) {
    collect();
    while (pieces.size() > most) {
      if (help && started < pieces.size()) {
        compress_next(lock);
      } else {
        done.wait(lock, [this] { return pieces.front().output.has_value(); });
      }
      collect();
    }
  }

  void submit(std::string data, bool last) {
    std::unique_lock lock(mutex);
    // The caller's own data comes faster than it would compress it: it waits for room.
    settle(lock, bound() - 1, false);
    std::string prior;
    if (rows && data.size() >= rows->row_bytes) {
      prior = std::exchange(last_row, data.substr(data.size() - rows->row_bytes));
    }
    pieces.push_back({std::move(data), std::move(prior), 0, last, 1, std::nullopt});
    if (rows && !decided) {
      decided = true;
      compress_first(lock);
      collect();
    }
    // A thread for each piece in flight, up to the most allowed; the last piece is the
    // caller's to compress.
    if (last) {
      settle(lock, 0, true);
      return;
    }
    if (threads.size() < max_threads && threads.size() < pieces.size()) {
      threads.emplace_back([this](const std::stop_token& stop) { run(stop); });
    }
    submitted.notify_one();
  }
};

ParallelZlibWriter::ParallelZlibWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ParallelZlibWriter::ParallelZlibWriter(ParallelZlibWriter&&) noexcept = default;
ParallelZlibWriter& ParallelZlibWriter::operator=(ParallelZlibWriter&&) noexcept = default;
ParallelZlibWriter::~ParallelZlibWriter() = default;

std::expected<ParallelZlibWriter, std::string> ParallelZlibWriter::create(int level, unsigned threads,
                                                                          std::optional<PngRows> rows) {
  if (level < 0 || level > 9) return std::unexpected(std::string("compression level out of range"));
  if (rows && (rows->row_bytes == 0 || rows->pixel_bytes == 0 || rows->pixel_bytes > rows->row_bytes)) {
    return std::unexpected(std::string("rows of no pixels"));
  }
  auto state = std::make_unique<State>();
  state->level = level;
  state->rows = rows;
  if (rows) state->piece_bytes = std::max<std::size_t>(1, kPiece / rows->row_bytes) * rows->row_bytes;
  state->out[1] = header_flags(level);
  state->max_threads = std::max(threads, 1u);
  return ParallelZlibWriter(std::move(state));
}

std::expected<void, std::string> ParallelZlibWriter::write(std::string_view data) {
  State& s = *state_;
  while (!data.empty()) {
    const std::size_t room = s.piece_bytes - s.input.size();
    s.input.append(data.substr(0, room));
    data.remove_prefix(std::min(room, data.size()));
    if (s.input.size() < s.piece_bytes) break;
    s.submit(std::exchange(s.input, {}), false);
    if (s.error) return std::unexpected(*s.error);
  }
  return {};
}

std::size_t ParallelZlibWriter::pending() const { return state_->out.size(); }

std::string ParallelZlibWriter::take() { return std::exchange(state_->out, {}); }

std::expected<std::string, std::string> ParallelZlibWriter::finish() && {
  State& s = *state_;
  if (s.rows && s.input.size() % s.rows->row_bytes != 0) {
    return std::unexpected(std::string("the data end inside a row"));
  }
  s.submit(std::exchange(s.input, {}), true);
  if (s.error) return std::unexpected(*s.error);
  for (int shift = 24; shift >= 0; shift -= 8) s.out.push_back(static_cast<char>((s.adler >> shift) & 0xFF));
  return std::move(s.out);
}

}  // namespace folv::pdf
