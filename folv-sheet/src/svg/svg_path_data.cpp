/*
 * Scans SVG path data for a subpath whose segments all stay on one point. Reader cuts the text
 * into command letters and numbers; has_zero_length_subpath follows the current point through them
 * and keeps three flags about the subpath in progress. The verdict is taken whenever a subpath
 * ends: at a closepath, at the next moveto, at unreadable input or at the end of the data.
 */
#include "svg/svg_path_data.hpp"

#include <charconv>
#include <cstring>
#include <optional>

namespace folv::sheet {
namespace {

bool is_space(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A cursor over the data: reads skip separators first, then take what they matched off the front,
// so they must be called in the order of the data.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  void skip() {
    while (!data_.empty() && is_space(data_.front())) data_.remove_prefix(1);
  }
  std::optional<char> command() {
    skip();
    if (data_.empty() || !std::strchr("MmLlHhVvCcSsQqTtAaZz", data_.front())) return std::nullopt;
    const char c = data_.front();
    data_.remove_prefix(1);
    return c;
  }
  bool number_next() {
    skip();
    return !data_.empty() && (std::strchr("+-.", data_.front()) || (data_.front() >= '0' && data_.front() <= '9'));
  }
  std::optional<double> number() {
    skip();
    double value = 0;
    // from_chars takes no leading '+'.
    if (!data_.empty() && data_.front() == '+') data_.remove_prefix(1);
    // Only the characters that form the number are consumed, so "10-5" reads as 10 and then -5
    // without a separator.
    const auto [end, error] = std::from_chars(data_.data(), data_.data() + data_.size(), value);
    if (error != std::errc()) return std::nullopt;
    data_.remove_prefix(static_cast<std::size_t>(end - data_.data()));
    return value;
  }
  bool empty() {
    skip();
    return data_.empty();
  }

 private:
  std::string_view data_;
};

// The numbers one segment of `command` takes.
int arity(char command) {
  // Setting bit 0x20 turns an ASCII capital into its small letter, so both forms share a case.
  switch (command | 0x20) {
    case 'm':
    case 'l':
    case 't': return 2;
    case 'h':
    case 'v': return 1;
    case 'c': return 6;
    case 's':
    case 'q': return 4;
    case 'a': return 7;
    default: return 0;
  }
}

}  // namespace

bool has_zero_length_subpath(std::string_view data) {
  Reader reader(data);
  double x = 0, y = 0;
  bool open = false;       // a subpath is begun
  bool segments = false;   // it has a segment or a closepath
  bool zero = true;        // all of them of zero length
  // A lone moveto does not count: "M3 4" gives false, "M3 4 L3 4" gives true.
  const auto end_subpath = [&] { return open && segments && zero; };
  std::optional<char> command = reader.command();
  while (command) {
    const char lower = static_cast<char>(*command | 0x20);
    const bool relative = *command == lower;
    if (lower == 'z') {
      segments = true;
      if (end_subpath()) return true;
      open = false;
      command = reader.command();
      continue;
    }
    bool first = true;
    do {
      double v[7] = {};
      for (int i = 0; i < arity(*command); ++i) {
        auto value = reader.number();
        // When the numbers run out, the complete segments decide: "M5 5 L5 5 L5" is still true.
        if (!value) return end_subpath();
        v[i] = *value;
      }
      // Only the first pair after a moveto moves; further pairs are handled as line segments, as
      // SVG prescribes.
      if (lower == 'm' && first) {
        if (end_subpath()) return true;
        x = relative ? x + v[0] : v[0];
        y = relative ? y + v[1] : v[1];
        open = true, segments = false, zero = true;
      } else {
        // Every point the segment names, relative ones from the current point.
        double nx = x, ny = y;
        bool still = true;
        const int count = arity(*command);
        if (lower == 'h') {
          nx = relative ? x + v[0] : v[0];
        } else if (lower == 'v') {
          ny = relative ? y + v[0] : v[0];
        } else if (lower == 'a') {
          nx = relative ? x + v[5] : v[5];
          ny = relative ? y + v[6] : v[6];
        } else {
          // Control points count too: a curve that returns to its start through a distant control
          // point is not of zero length. The last pair becomes the new current point.
          for (int i = 0; i + 1 < count; i += 2) {
            const double px = relative ? x + v[i] : v[i], py = relative ? y + v[i + 1] : v[i + 1];
            still = still && px == x && py == y;
            nx = px, ny = py;
          }
        }
        segments = true;
        zero = zero && still && nx == x && ny == y;
        x = nx, y = ny;
      }
      first = false;
    } while (reader.number_next());
    command = reader.command();
  }
  return end_subpath();
}

}  // namespace folv::sheet
