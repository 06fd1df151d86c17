#include "cross_reference.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "folv/pdf/document.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "stored_object_reader.hpp"

namespace folv::pdf {
namespace {

// The sections a file may chain through /Prev: an incremental update adds one each.
constexpr std::size_t kMaxSections = 4096;
// The file's bytes an entry takes at the least: every entry but a free one names an object
// of several bytes (a classic table spends twenty on each entry, free ones included), so a
// file holds at most its size over this many entries of all its sections.
constexpr qpdf_offset_t kBytesPerEntry = 2;
// Where the last "startxref" is looked for: the file's last bytes.
constexpr std::size_t kTailWindow = 1024;

bool is_space(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_delimiter(int c) { return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr; }

// Reads a file forward from an offset through a window of its bytes.
class Cursor {
 public:
  Cursor(InputSource& input, qpdf_offset_t at) : input_(input), start_(at) {}

  qpdf_offset_t offset() const { return start_ + static_cast<qpdf_offset_t>(next_); }
  // The next byte, -1 at the end of the file.
  int peek() {
    if (next_ == size_ && !fill()) return -1;
    return static_cast<unsigned char>(window_[next_]);
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++next_;
    return c;
  }
  void skip_space() {
    while (is_space(peek())) ++next_;
  }
  // Whether `word` comes next; it is taken when it does, and nothing is taken when it
  // does not (a "t" before a subsection's numbers is no part of them).
  bool take(std::string_view word) {
    const qpdf_offset_t at = offset();
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (peek() != static_cast<unsigned char>(word[i])) {
        seek(at);
        return false;
      }
      ++next_;
    }
    return true;
  }
  // The decimal number of at least one and at most `max_digits` digits that comes next.
  std::optional<std::uint64_t> number(std::size_t max_digits) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (is_digit(peek())) {
      if (++digits > max_digits) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(get() - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  // The decimal number of exactly `count` digits that comes next.
  std::optional<std::uint64_t> digits(std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(peek())) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(get() - '0');
    }
    return value;
  }

 private:
  // Goes back to `at`, within the window when it still holds it.
  void seek(qpdf_offset_t at) {
    if (at >= start_ && at <= start_ + static_cast<qpdf_offset_t>(size_)) {
      next_ = static_cast<std::size_t>(at - start_);
      return;
    }
    start_ = at;
    size_ = 0;
    next_ = 0;
  }

  bool fill() {
    start_ += static_cast<qpdf_offset_t>(size_);
    input_.seek(start_, SEEK_SET);
    size_ = input_.read(window_, sizeof window_);
    next_ = 0;
    return size_ > 0;
  }

  InputSource& input_;
  qpdf_offset_t start_;
  char window_[std::size_t{64} << 10];
  std::size_t size_ = 0;
  std::size_t next_ = 0;
};

std::optional<std::int64_t> integer_entry(const Dictionary& dict, std::string_view key) {
  const Object* value = dict.get(key);
  return value != nullptr ? value->as_integer() : std::nullopt;
}

// Reads the sections of a file, the newest first, their entries into one array: each
// section's entries one run after the newer sections' runs, a free entry a slot of type 0.
class SectionReader {
 public:
  SectionReader(const std::shared_ptr<InputSource>& input, qpdf_offset_t size)
      : input_(*input), stored_(input), size_(size), max_entries_(static_cast<std::uint64_t>(size / kBytesPerEntry)) {}

  // The section at `offset`: its entries go to `entries()`, its trailer is returned.
  std::optional<Dictionary> read(qpdf_offset_t offset) {
    if (offset <= 0 || offset >= size_) return std::nullopt;
    starts_.push_back(entries_.size());
    auto cursor = std::make_unique<Cursor>(input_, offset);
    // The keyword stands alone: "xref" run on into other bytes, or followed by a NUL (which
    // the parser does not count as white space there), is no classic table.
    if (cursor->take("xref")) {
      const int next = cursor->peek();
      return next != '\0' && is_space(next) ? read_table(*cursor) : std::nullopt;
    }
    return read_stream(offset);
  }

  std::vector<XrefSlot>& entries() { return entries_; }
  // Where each section's run starts, the newest first.
  const std::vector<std::size_t>& starts() const { return starts_; }

 private:
  // A classic table: one or more subsections of "first count", each entry "oooooooooo
  // ggggg n" and its two bytes of end of line, then "trailer" and its dictionary.
  std::optional<Dictionary> read_table(Cursor& cursor) {
    // The parser reads a subsection's header through a window of 50 bytes from where it
    // starts (after "xref" and at most two white-space bytes, or after the entries
    // before): a header, or the white space after it, that runs past the window leaves the
    // entries to be read from the wrong place, and the parser rebuilds the table.
    constexpr qpdf_offset_t kHeaderWindow = 50;
    for (int i = 0; i < 2 && is_space(cursor.peek()); ++i) cursor.get();
    for (bool subsection_read = false;; subsection_read = true) {
      const qpdf_offset_t window = cursor.offset();
      cursor.skip_space();
      if (subsection_read && cursor.take("trailer")) break;
      const auto first = cursor.number(10);
      if (!first || cursor.get() != ' ') return std::nullopt;
      const auto count = cursor.number(10);
      if (!count || cursor.offset() - window > kHeaderWindow) return std::nullopt;
      // Twenty bytes an entry: a count the rest of the file cannot hold is refused
      // before anything is reserved for it.
      if (*count > static_cast<std::uint64_t>(size_ - cursor.offset()) / 20 || *first + *count > std::uint64_t{1}
                                                                                                     << 31) {
        return std::nullopt;
      }
      while (cursor.peek() == ' ' || cursor.peek() == '\t') cursor.get();
      if (cursor.peek() != '\r' && cursor.peek() != '\n') return std::nullopt;
      cursor.skip_space();
      if (cursor.offset() - window > kHeaderWindow) return std::nullopt;
      if (!make_room(*count)) return std::nullopt;
      for (std::uint64_t i = 0; i < *count; ++i) {
        // The entry's fixed form, ten and five digits: the parser rebuilds a table whose
        // entries it cannot read so.
        const auto offset = cursor.digits(10);
        if (!offset || cursor.get() != ' ') return std::nullopt;
        const auto generation = cursor.digits(5);
        if (!generation || *generation > 65535 || cursor.get() != ' ') return std::nullopt;
        const int kind = cursor.get();
        const int eol[2] = {cursor.get(), cursor.get()};
        const bool ends = (eol[0] == ' ' && (eol[1] == '\r' || eol[1] == '\n')) || (eol[0] == '\r' && eol[1] == '\n');
        if ((kind != 'n' && kind != 'f') || !ends) return std::nullopt;
        const auto number = static_cast<std::uint32_t>(*first + i);
        if (kind == 'f') {
          entries_.push_back(XrefSlot::free(number));
          continue;
        }
        if (number == 0 || *offset == 0 || static_cast<qpdf_offset_t>(*offset) >= size_) return std::nullopt;
        entries_.push_back(
            XrefSlot::in_file(number, static_cast<std::uint16_t>(*generation), static_cast<qpdf_offset_t>(*offset)));
      }
    }
    cursor.skip_space();
    auto trailer = stored_.read_dictionary(cursor.offset());
    if (!trailer || trailer->contains("XRefStm")) return std::nullopt;
    return trailer;
  }

  // A cross-reference stream: its rows of /W fields for the numbers of /Index.
  std::optional<Dictionary> read_stream(qpdf_offset_t offset) {
    const auto id = stored_.stored_id(offset);
    if (!id) return std::nullopt;
    // Its dictionary's entries are direct: a /Length elsewhere leaves the file to the parser.
    auto read = stored_.read(offset, *id, std::nullopt, [](ObjectId) { return StreamLength{}; });
    if (!read || !*read || (**read).as_stream() == nullptr) return std::nullopt;
    const Stream& stream = *(**read).as_stream();
    const Dictionary& dict = stream.dict;
    if (const Object* type = dict.get("Type"); type == nullptr || *type != Object::name("XRef")) return std::nullopt;
    const auto size = integer_entry(dict, "Size");
    const Object* widths_entry = dict.get("W");
    if (!size || *size < 0 || widths_entry == nullptr || widths_entry->as_array() == nullptr) return std::nullopt;
    const Array& widths_array = *widths_entry->as_array();
    if (widths_array.size() != 3) return std::nullopt;
    std::size_t widths[3];
    for (std::size_t i = 0; i < 3; ++i) {
      const auto width = widths_array[i].as_integer();
      if (!width || *width < 0 || *width > 8) return std::nullopt;
      widths[i] = static_cast<std::size_t>(*width);
    }
    if (widths[1] == 0) return std::nullopt;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    if (const Object* index = dict.get("Index")) {
      const Array* pairs = index->as_array();
      if (pairs == nullptr || pairs->size() % 2 != 0) return std::nullopt;
      for (std::size_t i = 0; i < pairs->size(); i += 2) {
        const auto first = (*pairs)[i].as_integer();
        const auto count = (*pairs)[i + 1].as_integer();
        if (!first || !count || *first < 0 || *count < 0) return std::nullopt;
        ranges.emplace_back(*first, *count);
      }
    } else {
      ranges.emplace_back(0, *size);
    }
    const std::size_t row = widths[0] + widths[1] + widths[2];
    std::uint64_t total = 0;
    for (const auto& [first, count] : ranges) {
      if (first + count > std::uint64_t{1} << 31) return std::nullopt;
      total += count;
    }
    // The rows are decoded only as far as the entries the file can hold, each with the
    // byte a PNG predictor adds to it.
    if (!make_room(total)) return std::nullopt;
    const std::uint64_t expected = total * row;
    const std::uint64_t predicted = total * (row + 1);
    const std::uint64_t stored = stream.bytes().size();
    auto data = decode_stream(Document(), stream,
                              DecodeLimits{.last_limit = predicted, .intermediate_limit = std::max(predicted, stored)});
    if (!data) return std::nullopt;
    const std::string_view rows(**data);
    if (expected != rows.size()) return std::nullopt;
    std::size_t at = 0;
    const auto field = [&](std::size_t width, std::uint64_t absent) {
      if (width == 0) return absent;
      std::uint64_t value = 0;
      for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(rows[at++]);
      return value;
    };
    for (const auto& [first, count] : ranges) {
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t type = field(widths[0], 1);
        const std::uint64_t second = field(widths[1], 0);
        const std::uint64_t third = field(widths[2], 0);
        const auto number = static_cast<std::uint32_t>(first + i);
        if (type == 0) {
          entries_.push_back(XrefSlot::free(number));
        } else if (type == 1) {
          if (number == 0 || second == 0 || second >= static_cast<std::uint64_t>(size_) || third > 65535) {
            return std::nullopt;
          }
          entries_.push_back(
              XrefSlot::in_file(number, static_cast<std::uint16_t>(third), static_cast<qpdf_offset_t>(second)));
        } else if (type == 2) {
          if (number == 0 || second == 0 || second > std::uint64_t{1} << 31) return std::nullopt;
          entries_.push_back(
              XrefSlot::in_stream(number, static_cast<std::uint32_t>(second),
                                  static_cast<std::uint32_t>(std::min<std::uint64_t>(third, UINT32_MAX))));
        } else {
          return std::nullopt;
        }
      }
    }
    return dict;
  }

  // Room for `count` more entries, none when the file cannot hold them. The first section
  // reserves its own, which the newest /Size numbers: the older ones mostly repeat them.
  bool make_room(std::uint64_t count) {
    if (count > max_entries_ - entries_.size()) return false;
    if (entries_.size() + count > entries_.capacity()) {
      entries_.reserve(std::max<std::uint64_t>(entries_.size() + count, 2 * entries_.capacity()));
    }
    return true;
  }

  InputSource& input_;
  StoredObjectReader stored_;
  qpdf_offset_t size_;
  std::uint64_t max_entries_;
  std::vector<XrefSlot> entries_;
  std::vector<std::size_t> starts_;
};

// What a "startxref" keyword and the number after it read as: the number's value (held
// at the largest value once it grows past it) and where its digits end; or a keyword or
// number that runs on into other bytes, which the parser takes for another token and
// passes over; or neither (no number after the keyword).
struct StartxrefToken {
  enum class Kind : std::uint8_t { None, RunsOn, Number };
  Kind kind = Kind::None;
  std::uint64_t value = 0;
  std::size_t end = 0;
};

// The "startxref" that begins at `keyword` of `bytes`.
StartxrefToken startxref_at(std::string_view bytes, std::size_t keyword) {
  using Kind = StartxrefToken::Kind;
  std::size_t at = keyword + std::strlen("startxref");
  if (at == bytes.size()) return {};
  if (!is_space(bytes[at])) return {.kind = Kind::RunsOn};
  while (at < bytes.size() && is_space(bytes[at])) ++at;
  const std::size_t digits = at;
  std::uint64_t value = 0;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  for (; at < bytes.size() && is_digit(bytes[at]); ++at) {
    const auto digit = static_cast<std::uint64_t>(bytes[at] - '0');
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
  }
  if (at == digits) return {};
  if (at < bytes.size() && !is_space(bytes[at]) && !is_delimiter(bytes[at])) return {.kind = Kind::RunsOn};
  return {.kind = Kind::Number, .value = value, .end = at};
}

// The last "startxref" of the file's tail: the offset it names, or whether its keyword or
// number runs on into other bytes.
struct LastStartxref {
  std::optional<qpdf_offset_t> offset;
  bool runs_on = false;
};

// The last "startxref" of `tail`, the last bytes of a file of `size` bytes.
LastStartxref last_startxref(std::string_view tail, qpdf_offset_t size) {
  const std::size_t keyword = tail.rfind("startxref");
  if (keyword == std::string_view::npos) return {};
  const StartxrefToken token = startxref_at(tail, keyword);
  switch (token.kind) {
    case StartxrefToken::Kind::None: return {};
    // The file is left to the parser.
    case StartxrefToken::Kind::RunsOn: return {.runs_on = true};
    case StartxrefToken::Kind::Number:
      if (token.value >= static_cast<std::uint64_t>(size)) return {};
      return {.offset = static_cast<qpdf_offset_t>(token.value)};
  }
  std::unreachable();
}

LastStartxref last_startxref(InputSource& input, qpdf_offset_t size) {
  const auto tail = static_cast<qpdf_offset_t>(std::min<std::uint64_t>(kTailWindow, static_cast<std::uint64_t>(size)));
  std::string bytes(static_cast<std::size_t>(tail), '\0');
  input.seek(size - tail, SEEK_SET);
  if (input.read(bytes.data(), bytes.size()) != bytes.size()) return {};
  return last_startxref(bytes, size);
}

// The offset the last "startxref" of the file's tail names.
std::optional<qpdf_offset_t> start_of_sections(InputSource& input, qpdf_offset_t size) {
  return last_startxref(input, size).offset;
}

// "1.7" from a header "%PDF-1.7" at the file's start.
std::optional<std::string> header_version(InputSource& input) {
  char head[16] = {};
  input.seek(0, SEEK_SET);
  const std::size_t got = input.read(head, sizeof head);
  const std::string_view text(head, got);
  if (!text.starts_with("%PDF-")) return std::nullopt;
  std::size_t end = 5;
  while (end < text.size() && is_digit(text[end])) ++end;
  if (end == 5 || end == text.size() || text[end] != '.') return std::nullopt;
  const std::size_t minor = ++end;
  while (end < text.size() && is_digit(text[end])) ++end;
  if (end == minor) return std::nullopt;
  return std::string(text.substr(5, end - 5));
}

// The entries of all sections as one table, built in their own array: the newest
// section's entry of a number holds, a free one leaving the number out. None when a number
// comes twice in one section or live under two generations.
std::optional<XrefTable> merged(std::vector<XrefSlot> entries, std::vector<std::size_t> runs) {
  const auto by_number = [](const XrefSlot& a, const XrefSlot& b) { return a.number < b.number; };
  runs.push_back(entries.size());
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    const auto first = entries.begin() + static_cast<std::ptrdiff_t>(runs[i]);
    const auto last = entries.begin() + static_cast<std::ptrdiff_t>(runs[i + 1]);
    if (!std::is_sorted(first, last, by_number)) std::sort(first, last, by_number);
    if (std::adjacent_find(first, last, [](const XrefSlot& a, const XrefSlot& b) { return a.number == b.number; }) !=
        last) {
      return std::nullopt;
    }
  }
  // Adjacent runs merged pairwise, the newer first, until one is left: a stable merge
  // keeps each number's newest entry ahead of the older ones.
  while (runs.size() > 2) {
    std::vector<std::size_t> joined;
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
      joined.push_back(runs[i]);
      if (i + 2 < runs.size()) {
        const auto at = [&](std::size_t run) { return entries.begin() + static_cast<std::ptrdiff_t>(runs[run]); };
        std::inplace_merge(at(i), at(i + 1), at(i + 2), by_number);
      }
    }
    joined.push_back(entries.size());
    runs = std::move(joined);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size();) {
    const XrefSlot newest = entries[i];
    std::size_t next = i + 1;
    for (; next < entries.size() && entries[next].number == newest.number; ++next) {
      // The parser keys its table by number and generation: an older entry of the number
      // under another generation would stay in it beside the newest.
      const XrefSlot& older = entries[next];
      if (newest.type != 0 && older.type != 0 && older.generation != newest.generation) return std::nullopt;
    }
    if (newest.type != 0) entries[kept++] = newest;
    i = next;
  }
  entries.resize(kept);
  return entries;
}

}  // namespace

const XrefSlot* find_slot(const XrefTable& table, QPDFObjGen og) {
  const auto wanted = std::pair(static_cast<std::uint32_t>(og.getObj()), og.getGen());
  const auto slot = std::lower_bound(table.begin(), table.end(), wanted, [](const XrefSlot& slot, const auto& key) {
    return std::pair(slot.number, static_cast<int>(slot.generation)) < std::pair(key.first, key.second);
  });
  if (slot == table.end() || slot->number != wanted.first || slot->generation != wanted.second) return nullptr;
  return &*slot;
}

bool last_startxref_runs_on(InputSource& input) {
  input.seek(0, SEEK_END);
  return last_startxref(input, input.tell()).runs_on;
}

std::optional<std::uint64_t> passed_over_revision_start(std::string_view file) {
  // The parser looks for an older "startxref" among the file's last bytes, a little more
  // than the last one is looked for in; without one it rebuilds the table from the whole
  // file, newest revision included.
  constexpr std::size_t kParserWindow = kTailWindow + 30;
  const std::string_view window = file.substr(file.size() - std::min(file.size(), kParserWindow));
  const auto size = static_cast<qpdf_offset_t>(file.size());
  if (!last_startxref(window.substr(window.size() - std::min(window.size(), kTailWindow)), size).runs_on) {
    return std::nullopt;
  }
  for (std::size_t keyword = window.rfind("startxref"); keyword != std::string_view::npos;
       keyword = keyword == 0 ? std::string_view::npos : window.rfind("startxref", keyword - 1)) {
    const StartxrefToken token = startxref_at(window, keyword);
    if (token.kind != StartxrefToken::Kind::Number) continue;
    // The revision taken ends with its number's "%%EOF" and that line's end, when it has them.
    std::size_t end = token.end;
    while (end < window.size() && is_space(window[end])) ++end;
    if (window.substr(end).starts_with("%%EOF")) {
      end += 5;
      if (end < window.size() && window[end] == '\r') ++end;
      if (end < window.size() && window[end] == '\n') ++end;
    } else {
      end = token.end;
    }
    return file.size() - window.size() + end;
  }
  return std::nullopt;
}

std::optional<CrossReference> read_cross_reference(const std::shared_ptr<InputSource>& input) {
  input->seek(0, SEEK_END);
  const qpdf_offset_t size = input->tell();
  auto version = header_version(*input);
  if (!version) return std::nullopt;
  auto offset = start_of_sections(*input, size);
  if (!offset) return std::nullopt;
  SectionReader sections(input, size);
  std::optional<Dictionary> newest;
  std::set<qpdf_offset_t> visited;
  for (std::uint32_t section = 0;; ++section) {
    if (section == kMaxSections || !visited.insert(*offset).second) return std::nullopt;
    auto trailer = sections.read(*offset);
    if (!trailer) return std::nullopt;
    const Object* prev = trailer->get("Prev");
    if (!newest) newest = std::move(*trailer);
    if (prev == nullptr) break;
    const auto next = prev->as_integer();
    if (!next) return std::nullopt;
    offset = *next;
  }
  if (newest->contains("Encrypt")) return std::nullopt;
  const auto declared = integer_entry(*newest, "Size");
  if (!declared) return std::nullopt;
  auto table = merged(std::move(sections.entries()), sections.starts());
  if (!table || (!table->empty() && table->back().number >= *declared)) return std::nullopt;
  return CrossReference{std::move(*table), std::move(*newest), std::move(*version)};
}

std::optional<FileIdentity> identity_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  constexpr std::int64_t kNano = 1'000'000'000;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::int64_t>(status.st_size),
                      static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNano + status.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(status.st_ctim.tv_sec) * kNano + status.st_ctim.tv_nsec};
}

std::shared_ptr<const CrossReference> shared_cross_reference(const std::shared_ptr<InputSource>& input,
                                                             const std::optional<FileIdentity>& identity) {
  // The tables held now, by the identity of their file.
  static std::mutex mutex;
  static std::map<FileIdentity, std::weak_ptr<const CrossReference>> held;
  if (identity) {
    const std::lock_guard lock(mutex);
    if (auto found = held.find(*identity); found != held.end()) {
      if (auto table = found->second.lock()) return table;
    }
  }
  auto read = read_cross_reference(input);
  if (!read) return nullptr;
  auto table = std::make_shared<const CrossReference>(std::move(*read));
  if (identity) {
    const std::lock_guard lock(mutex);
    std::erase_if(held, [](const auto& entry) { return entry.second.expired(); });
    held.insert_or_assign(*identity, table);
  }
  return table;
}

}  // namespace folv::pdf
