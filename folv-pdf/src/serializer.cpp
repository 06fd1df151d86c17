#include "folv/pdf/serializer.hpp"

#include <charconv>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cross_reference_keys.hpp"
#include "deflate_worker.hpp"
#include "folv/core/text.hpp"
#include "folv/io/atomic_file.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/spool.hpp"
#include "folv/pdf/syntax.hpp"

namespace folv::pdf {
namespace {

// Bytes gathered before they are handed to the sink, and the size from which
// stream data bypasses the buffer.
constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::size_t kDirectDataSize = 1 << 18;
// Objects per object stream.
constexpr std::size_t kObjectsPerStream = 100;
// The objects waiting to go out, and the bytes of data they hold in memory, beyond which
// the writing waits for the compression of the oldest.
constexpr std::size_t kMaxQueued = 256;
constexpr std::size_t kMaxQueuedBytes = std::size_t{16} << 20;

// One cross-reference entry in eight bytes, since a large file keeps millions of them
// until its end: the type in the top two bits, the generation (or the index in the
// object stream) in the next sixteen, and in the low 46 the offset (or the number of
// the object stream, or of the next free entry).
class XrefEntry {
 public:
  enum class Type : std::uint8_t { Free, InFile, InObjectStream };
  // The largest offset an entry holds: 64 TiB.
  static constexpr std::uint64_t kMaxField = (std::uint64_t{1} << 46) - 1;

  XrefEntry() = default;
  XrefEntry(Type type, std::uint64_t field, std::uint16_t generation)
      : bits_(std::uint64_t{static_cast<std::uint8_t>(type)} << 62 | std::uint64_t{generation} << 46 |
              (field & kMaxField)) {}

  Type type() const { return static_cast<Type>(bits_ >> 62); }
  std::uint64_t field() const { return bits_ & kMaxField; }
  std::uint16_t generation() const { return static_cast<std::uint16_t>(bits_ >> 46); }

 private:
  std::uint64_t bits_ = 0;
};
static_assert(sizeof(XrefEntry) == 8);

std::expected<std::string, PdfError> header_version(const std::string& version, XrefForm xref) {
  unsigned major = 0;
  unsigned minor = 0;
  auto dot = version.find('.');
  bool valid = dot != std::string::npos && dot > 0 && dot + 1 < version.size();
  if (valid) {
    auto first = std::from_chars(version.data(), version.data() + dot, major);
    auto second = std::from_chars(version.data() + dot + 1, version.data() + version.size(), minor);
    valid = first.ptr == version.data() + dot && first.ec == std::errc() &&
            second.ptr == version.data() + version.size() && second.ec == std::errc();
  }
  if (!valid) {
    return std::unexpected(PdfError(fmt::format("invalid PDF version {}", core::text::quoted(version))));
  }
  if (xref == XrefForm::Stream && major == 1 && minor < 5) return std::string("1.5");
  return version;
}

PdfError too_large() { return PdfError("the file would grow past 64 TiB, more than its cross-reference holds"); }

// A cross-reference table spells each offset in ten digits.
constexpr std::uint64_t kMaxTableOffset = 9'999'999'999;

PdfError too_large_for_table() {
  return PdfError("the file would grow past 9,999,999,999 bytes, more than a cross-reference table holds");
}

PdfError unwritable(ObjectId id) {
  return PdfError(
      fmt::format("object {} cannot be written: it holds a non-finite number or a nested stream", to_string(id)));
}

// The members of one object stream, gathered as text: its index of numbers and offsets
// and the objects' syntax.
struct ObjectStreamText {
  std::vector<ObjectId> members;
  std::string index;
  std::string body;

  bool add(ObjectId id, const Object& object) {
    start(id);
    return end(syntax::append_object(body, object));
  }
  bool add(const SpelledObject& object) {
    start(object.id);
    return end(object.spell(body));
  }

 private:
  void start(ObjectId id) {
    members.push_back(id);
    syntax::append_integer(index, id.number);
    index += ' ';
    syntax::append_integer(index, static_cast<std::int64_t>(body.size()));
    index += ' ';
  }
  bool end(bool valid) {
    body += '\n';
    return valid;
  }
};

// The spelled objects by id.
using SpelledById = std::map<ObjectId, const SpelledObject*>;

// Gives `visit` the objects of `objects` and of `spelled` in id order, each as (id, object,
// spelled) with one of the two set, up to the first failure.
template <class Visit>
std::expected<void, PdfError> in_id_order(const Document::ObjectTable& objects, const SpelledById& spelled,
                                          const Visit& visit) {
  auto next_spelled = spelled.begin();
  const auto spelled_before = [&](const ObjectId* id) -> std::expected<void, PdfError> {
    for (; next_spelled != spelled.end() && (id == nullptr || next_spelled->first < *id); ++next_spelled) {
      if (auto visited = visit(next_spelled->first, nullptr, next_spelled->second); !visited) return visited;
    }
    return {};
  };
  for (const auto& [id, object] : objects) {
    if (auto visited = spelled_before(&id); !visited) return visited;
    if (auto visited = visit(id, &object, nullptr); !visited) return visited;
  }
  return spelled_before(nullptr);
}

// The data of a stream that the worker compresses: its result is the worker's next one.
struct Deflating {};

// An object in the order it was written, waiting for those before it and for the
// compression of its data.
struct QueuedObject {
  std::uint32_t number = 0;
  // The object's text through "endobj", or for a stream its text up to the value of /Length.
  std::string head;
  // The rest of a stream's dictionary through "stream".
  std::string tail;
  // A stream's data: bytes written as they are, the worker's result, or a run of a spool;
  // none for an object that is no stream.
  std::variant<std::monostate, std::shared_ptr<const std::string>, Deflating, SpooledBytes> data;
  // The bytes of the stream's data in memory, counted against the queue's bound.
  std::size_t held = 0;
};

// How long draining the queue waits for the compression of its oldest object.
enum class Wait : std::uint8_t { WhileFull, UntilEmpty };

}  // namespace

class IncrementalSerializer::State {
 public:
  State(const WriteOptions& options, ByteSink sink) : options_(options), sink_(std::move(sink)) {}

  std::expected<void, PdfError> begin(const std::string& version);
  std::expected<void, PdfError> write(ObjectId id, const Object& object, Document& numbers);
  std::expected<void, PdfError> finish(const Document& document, std::span<const SpelledObject> spelled);

 private:
  // A spelled object is no stream.
  bool packs(ObjectId id, const Object* object) const {
    return options_.xref == XrefForm::Stream && id.generation == 0 && (object == nullptr || !object->as_stream());
  }
  std::expected<void, PdfError> flush();
  std::expected<void, PdfError> put_data(std::string_view data);
  // Queues the object behind those written before and appends what is ready.
  std::expected<void, PdfError> write_object(ObjectId id, const Object& object);
  std::expected<void, PdfError> write_spelled(const SpelledObject& object);
  std::expected<void, PdfError> enqueue(ObjectId id, QueuedObject queued);
  // The stream's dictionary and data for the queue, its data compressed when the options
  // ask and it is not encoded yet.
  std::expected<void, PdfError> queue_stream(ObjectId id, const Stream& stream, QueuedObject& queued);
  // Appends the queued objects in turn while their data is ready; a failure stays, and
  // every later call returns it.
  std::expected<void, PdfError> drain(Wait wait);
  std::expected<void, PdfError> append(const QueuedObject& object);
  std::expected<void, PdfError> put_spooled(const SpooledBytes& bytes);
  std::expected<void, PdfError> write_object_stream(std::uint32_t number, ObjectStreamText text);
  std::expected<void, PdfError> write_xref_table(const Dictionary& trailer);
  std::expected<void, PdfError> write_xref_stream(const Dictionary& trailer);
  bool append_trailer_entries(std::string& out, const Dictionary& trailer) const;
  void set_entry(std::uint32_t number, XrefEntry entry);
  void link_free_entries();

  std::uint64_t offset() const { return flushed_ + buffer_.size(); }
  bool full() const { return queue_.size() > kMaxQueued || queued_bytes_ > kMaxQueuedBytes; }
  DeflateWorker& worker() {
    if (!worker_) worker_.emplace();
    return *worker_;
  }

  WriteOptions options_;
  ByteSink sink_;
  std::string buffer_;
  std::uint64_t flushed_ = 0;
  std::vector<XrefEntry> entries_;
  // The objects written one by one that wait for their object stream.
  ObjectStreamText pending_;
  // The objects written and not yet appended, in order, and the data they hold.
  std::deque<QueuedObject> queue_;
  std::size_t queued_bytes_ = 0;
  // The first failure to append: the file cannot be completed after it.
  std::optional<PdfError> failure_;
  // Started by the first stream it compresses; joined before the queue goes.
  std::optional<DeflateWorker> worker_;
};

std::expected<void, PdfError> IncrementalSerializer::State::flush() {
  if (buffer_.empty()) return {};
  auto result = sink_(buffer_);
  flushed_ += buffer_.size();
  buffer_.clear();
  return result;
}

std::expected<void, PdfError> IncrementalSerializer::State::put_data(std::string_view data) {
  if (data.size() < kDirectDataSize) {
    buffer_ += data;
    return {};
  }
  if (auto flushed = flush(); !flushed) return flushed;
  flushed_ += data.size();
  return sink_(data);
}

void IncrementalSerializer::State::set_entry(std::uint32_t number, XrefEntry entry) {
  if (entries_.size() <= number) entries_.resize(number + 1);
  entries_[number] = entry;
}

// Free entries form a list from entry 0 through every unused number back to 0.
void IncrementalSerializer::State::link_free_entries() {
  std::uint32_t next_free = 0;
  for (std::size_t number = entries_.size(); number-- > 0;) {
    XrefEntry& entry = entries_[number];
    if (entry.type() != XrefEntry::Type::Free) continue;
    entry = XrefEntry(XrefEntry::Type::Free, next_free, number == 0 ? 65535 : 0);
    next_free = static_cast<std::uint32_t>(number);
  }
}

std::expected<void, PdfError> IncrementalSerializer::State::queue_stream(ObjectId id, const Stream& stream,
                                                                         QueuedObject& queued) {
  const SpooledBytes* spooled = stream.spooled();
  const std::string_view data = stream.bytes();
  const bool deflate = options_.compress && !stream.compressed && !stream.dict.contains("Filter") && !data.empty();
  // The /Length value, known once the data is, goes between the head and the tail.
  std::string* out = &queued.head;
  *out += "<<";
  bool valid = true;
  bool has_length = false;
  for (const auto& [key, value] : stream.dict) {
    syntax::append_name(*out, key);
    *out += ' ';
    if (key == "Length") {
      out = &queued.tail;
      has_length = true;
    } else {
      valid = syntax::append_object(*out, value) && valid;
    }
    *out += ' ';
  }
  if (!has_length) {
    *out += "/Length ";
    out = &queued.tail;
  }
  if (deflate) *out += " /Filter /FlateDecode";
  if (!valid) return std::unexpected(unwritable(id));
  *out += ">>\nstream\n";

  if (spooled != nullptr) {
    queued.data = *spooled;
    return {};
  }
  queued.held = data.size();
  if (!deflate) {
    queued.data = stream.data;
  } else if (options_.compress_in_background) {
    worker().submit(stream.data);
    queued.data = Deflating{};
  } else {
    auto encoded = flate_encode(data);
    if (!encoded)
      return std::unexpected(PdfError(fmt::format("cannot compress object {}: {}", id.number, encoded.error())));
    queued.data = std::make_shared<const std::string>(std::move(*encoded));
  }
  return {};
}

std::expected<void, PdfError> IncrementalSerializer::State::drain(Wait wait) {
  while (!queue_.empty()) {
    QueuedObject& next = queue_.front();
    if (std::holds_alternative<Deflating>(next.data)) {
      const bool waits = wait == Wait::UntilEmpty || full();
      auto result = waits ? std::optional(worker_->take()) : worker_->try_take();
      if (!result) return {};
      if (!*result) {
        failure_ = PdfError(fmt::format("cannot compress object {}: {}", next.number, result->error()));
        return std::unexpected(*failure_);
      }
      next.data = std::make_shared<const std::string>(std::move(**result));
    }
    if (auto appended = append(next); !appended) {
      failure_ = appended.error();
      return appended;
    }
    queued_bytes_ -= next.held;
    queue_.pop_front();
  }
  return {};
}

std::expected<void, PdfError> IncrementalSerializer::State::append(const QueuedObject& object) {
  if (offset() > XrefEntry::kMaxField) return std::unexpected(too_large());
  entries_[object.number] = XrefEntry(XrefEntry::Type::InFile, offset(), entries_[object.number].generation());
  buffer_ += object.head;
  if (const auto* spooled = std::get_if<SpooledBytes>(&object.data)) {
    syntax::append_integer(buffer_, static_cast<std::int64_t>(spooled->size));
    buffer_ += object.tail;
    if (auto written = put_spooled(*spooled); !written) return written;
    buffer_ += "\nendstream\nendobj\n";
  } else if (const auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&object.data)) {
    const std::string_view data = *bytes ? std::string_view(**bytes) : std::string_view();
    syntax::append_integer(buffer_, static_cast<std::int64_t>(data.size()));
    buffer_ += object.tail;
    if (auto written = put_data(data); !written) return written;
    buffer_ += "\nendstream\nendobj\n";
  }
  if (buffer_.size() >= kFlushSize) return flush();
  return {};
}

std::expected<void, PdfError> IncrementalSerializer::State::put_spooled(const SpooledBytes& bytes) {
  if (!bytes.spool) return std::unexpected(PdfError("a spooled stream has no spool"));
  if (auto flushed = flush(); !flushed) return flushed;
  return bytes.spool->copy(bytes.offset, bytes.size, [this](std::string_view piece) {
    flushed_ += piece.size();
    return sink_(piece);
  });
}

namespace {

// An object's queue entry up to its value: "12 0 obj\n".
QueuedObject object_head(ObjectId id) {
  QueuedObject queued{.number = id.number};
  syntax::append_integer(queued.head, id.number);
  queued.head += ' ';
  syntax::append_integer(queued.head, id.generation);
  queued.head += " obj\n";
  return queued;
}

}  // namespace

std::expected<void, PdfError> IncrementalSerializer::State::write_object(ObjectId id, const Object& object) {
  QueuedObject queued = object_head(id);
  if (const Stream* stream = object.as_stream()) {
    if (auto made = queue_stream(id, *stream, queued); !made) return made;
  } else if (syntax::append_object(queued.head, object)) {
    queued.head += "\nendobj\n";
  } else {
    return std::unexpected(unwritable(id));
  }
  return enqueue(id, std::move(queued));
}

std::expected<void, PdfError> IncrementalSerializer::State::write_spelled(const SpelledObject& object) {
  QueuedObject queued = object_head(object.id);
  if (!object.spell(queued.head)) return std::unexpected(unwritable(object.id));
  queued.head += "\nendobj\n";
  return enqueue(object.id, std::move(queued));
}

std::expected<void, PdfError> IncrementalSerializer::State::enqueue(ObjectId id, QueuedObject queued) {
  // The offset is set when the object is appended.
  set_entry(id.number, {XrefEntry::Type::InFile, 0, id.generation});
  queued_bytes_ += queued.held;
  queue_.push_back(std::move(queued));
  return drain(Wait::WhileFull);
}

std::expected<void, PdfError> IncrementalSerializer::State::write_object_stream(std::uint32_t number,
                                                                                ObjectStreamText text) {
  for (std::size_t i = 0; i < text.members.size(); ++i) {
    set_entry(text.members[i].number, {XrefEntry::Type::InObjectStream, number, static_cast<std::uint16_t>(i)});
  }
  Dictionary dict{{"Type", Object::name("ObjStm")},
                  {"N", Object::integer(static_cast<std::int64_t>(text.members.size()))},
                  {"First", Object::integer(static_cast<std::int64_t>(text.index.size()))}};
  text.index += text.body;
  return write_object(ObjectId{number, 0}, Object(Stream::make(std::move(dict), std::move(text.index))));
}

bool IncrementalSerializer::State::append_trailer_entries(std::string& out, const Dictionary& trailer) const {
  bool valid = true;
  for (const auto& [key, value] : trailer) {
    if (is_cross_reference_key(key)) continue;
    out += ' ';
    syntax::append_name(out, key);
    out += ' ';
    valid = syntax::append_object(out, value) && valid;
  }
  return valid;
}

std::expected<void, PdfError> IncrementalSerializer::State::write_xref_table(const Dictionary& trailer) {
  link_free_entries();
  std::uint64_t start = offset();
  buffer_ += "xref\n0 ";
  syntax::append_integer(buffer_, static_cast<std::int64_t>(entries_.size()));
  buffer_ += '\n';
  char line[24];
  for (const XrefEntry& entry : entries_) {
    if (entry.field() > kMaxTableOffset) return std::unexpected(too_large_for_table());
    std::snprintf(line, sizeof line, "%010llu %05u %c\r\n", static_cast<unsigned long long>(entry.field()),
                  unsigned{entry.generation()}, entry.type() == XrefEntry::Type::Free ? 'f' : 'n');
    buffer_ += line;
    if (buffer_.size() >= kFlushSize) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
  }
  buffer_ += "trailer\n<</Size ";
  syntax::append_integer(buffer_, static_cast<std::int64_t>(entries_.size()));
  if (!append_trailer_entries(buffer_, trailer)) {
    return std::unexpected(PdfError("the trailer holds a non-finite number or a stream"));
  }
  buffer_ += ">>\nstartxref\n";
  syntax::append_integer(buffer_, static_cast<std::int64_t>(start));
  buffer_ += "\n%%EOF\n";
  return flush();
}

std::expected<void, PdfError> IncrementalSerializer::State::write_xref_stream(const Dictionary& trailer) {
  auto number = static_cast<std::uint32_t>(entries_.size());
  std::uint64_t start = offset();
  if (start > XrefEntry::kMaxField) return std::unexpected(too_large());
  set_entry(number, {XrefEntry::Type::InFile, start, 0});
  link_free_entries();

  std::uint64_t widest = 0;
  for (const XrefEntry& entry : entries_) widest = std::max(widest, entry.field());
  int field_width = 1;
  while (field_width < 8 && (widest >> (8 * field_width)) != 0) ++field_width;

  // The rows are compressed a run at a time: a file of millions of objects never holds
  // them whole, nor room for them uncompressed.
  const auto failed = [](const std::string& error) {
    return std::unexpected(PdfError("cannot compress the cross-reference stream: " + error));
  };
  // At level 1: the rows repeat so much that the default level's long match search took
  // five times as long, on the export's last serial step, for a larger stream.
  auto zlib = ZlibWriter::create(1);
  if (!zlib) return failed(zlib.error());
  std::string rows;
  for (const XrefEntry& entry : entries_) {
    rows += static_cast<char>(entry.type());
    for (int shift = 8 * (field_width - 1); shift >= 0; shift -= 8) {
      rows += static_cast<char>((entry.field() >> shift) & 0xff);
    }
    rows += static_cast<char>(entry.generation() >> 8);
    rows += static_cast<char>(entry.generation() & 0xff);
    if (rows.size() >= kFlushSize) {
      if (auto written = zlib->write(rows); !written) return failed(written.error());
      rows.clear();
    }
  }
  if (auto written = zlib->write(rows); !written) return failed(written.error());
  auto encoded = std::move(*zlib).finish();
  if (!encoded) return failed(encoded.error());
  const std::string& compressed = *encoded;

  syntax::append_integer(buffer_, number);
  buffer_ += " 0 obj\n<</Type /XRef /Size ";
  syntax::append_integer(buffer_, static_cast<std::int64_t>(entries_.size()));
  buffer_ += " /W [1 ";
  syntax::append_integer(buffer_, field_width);
  buffer_ += " 2]";
  if (!append_trailer_entries(buffer_, trailer)) {
    return std::unexpected(PdfError("the trailer holds a non-finite number or a stream"));
  }
  buffer_ += " /Filter /FlateDecode /Length ";
  syntax::append_integer(buffer_, static_cast<std::int64_t>(compressed.size()));
  buffer_ += ">>\nstream\n";
  if (auto written = put_data(compressed); !written) return written;
  buffer_ += "\nendstream\nendobj\nstartxref\n";
  syntax::append_integer(buffer_, static_cast<std::int64_t>(start));
  buffer_ += "\n%%EOF\n";
  return flush();
}

std::expected<void, PdfError> IncrementalSerializer::State::begin(const std::string& document_version) {
  auto version = header_version(document_version, options_.xref);
  if (!version) return std::unexpected(version.error());
  buffer_ += "%PDF-";
  buffer_ += *version;
  buffer_ += "\n%\xe2\xe3\xcf\xd3\n";
  return {};
}

std::expected<void, PdfError> IncrementalSerializer::State::write(ObjectId id, const Object& object,
                                                                  Document& numbers) {
  if (failure_) return std::unexpected(*failure_);
  if (!packs(id, &object)) return write_object(id, object);
  if (!pending_.add(id, object)) return std::unexpected(unwritable(id));
  if (pending_.members.size() < kObjectsPerStream) return {};
  return write_object_stream(reserve_number(numbers).number, std::exchange(pending_, {}));
}

std::expected<void, PdfError> IncrementalSerializer::State::finish(const Document& document,
                                                                   std::span<const SpelledObject> spelled) {
  if (failure_) return std::unexpected(*failure_);
  const auto& objects = document.objects();
  const auto written_twice = [](std::uint32_t number) {
    return std::unexpected(PdfError(fmt::format("object number {} is written twice", number)));
  };
  SpelledById spelled_by_id;
  for (const SpelledObject& object : spelled) {
    if (objects.contains(object.id) || !spelled_by_id.emplace(object.id, &object).second) {
      return written_twice(object.id.number);
    }
  }
  std::uint32_t last = document.max_number();
  std::optional<std::uint32_t> previous;
  auto checked = in_id_order(objects, spelled_by_id,
                             [&](ObjectId id, const Object*, const SpelledObject*) -> std::expected<void, PdfError> {
                               if (previous == id.number) {
                                 return std::unexpected(PdfError(
                                     fmt::format("object number {} is stored under two generations", id.number)));
                               }
                               if (id.number < entries_.size() && entries_[id.number].type() != XrefEntry::Type::Free) {
                                 return written_twice(id.number);
                               }
                               previous = id.number;
                               last = std::max(last, id.number);
                               return {};
                             });
  if (!checked) return checked;
  entries_.resize(std::max(entries_.size(), std::size_t{last} + 1));

  std::vector<std::vector<ObjectId>> groups;
  auto unpacked = in_id_order(
      objects, spelled_by_id,
      [&](ObjectId id, const Object* object, const SpelledObject* text) -> std::expected<void, PdfError> {
        if (!packs(id, object)) return object != nullptr ? write_object(id, *object) : write_spelled(*text);
        if (groups.empty() || groups.back().size() == kObjectsPerStream) groups.emplace_back();
        groups.back().push_back(id);
        return {};
      });
  if (!unpacked) return unpacked;
  if (!pending_.members.empty()) {
    if (auto written = write_object_stream(static_cast<std::uint32_t>(entries_.size()), std::exchange(pending_, {}));
        !written) {
      return written;
    }
  }
  for (const auto& members : groups) {
    ObjectStreamText text;
    for (ObjectId id : members) {
      const Object* object = document.find(id);
      if (!(object != nullptr ? text.add(id, *object) : text.add(*spelled_by_id.at(id)))) {
        return std::unexpected(unwritable(id));
      }
    }
    if (auto written = write_object_stream(static_cast<std::uint32_t>(entries_.size()), std::move(text)); !written) {
      return written;
    }
  }
  if (auto drained = drain(Wait::UntilEmpty); !drained) return drained;
  return options_.xref == XrefForm::Stream ? write_xref_stream(document.trailer) : write_xref_table(document.trailer);
}

IncrementalSerializer::IncrementalSerializer(std::unique_ptr<State> state) : state_(std::move(state)) {}
IncrementalSerializer::IncrementalSerializer(IncrementalSerializer&&) noexcept = default;
IncrementalSerializer& IncrementalSerializer::operator=(IncrementalSerializer&&) noexcept = default;
IncrementalSerializer::~IncrementalSerializer() = default;

std::expected<IncrementalSerializer, PdfError> IncrementalSerializer::begin(const std::string& version,
                                                                            const WriteOptions& options,
                                                                            ByteSink sink) {
  auto state = std::make_unique<State>(options, std::move(sink));
  if (auto started = state->begin(version); !started) return std::unexpected(started.error());
  return IncrementalSerializer(std::move(state));
}

std::expected<void, PdfError> IncrementalSerializer::write(ObjectId id, const Object& object, Document& numbers) {
  return state_->write(id, object, numbers);
}

std::expected<void, PdfError> IncrementalSerializer::finish(const Document& document,
                                                            std::span<const SpelledObject> spelled) && {
  return state_->finish(document, spelled);
}

ObjectId reserve_number(Document& document) {
  // The document's next number only grows: one added and removed again is never taken.
  const ObjectId id = document.add(Null{});
  document.remove(id);
  return id;
}

std::expected<std::string, PdfError> serialize(const Document& document, const WriteOptions& options,
                                               std::span<const SpelledObject> spelled) {
  std::string out;
  auto written = serialize_to(
      document, options,
      [&out](std::string_view bytes) {
        out += bytes;
        return std::expected<void, PdfError>();
      },
      spelled);
  if (!written) return std::unexpected(written.error());
  return out;
}

std::expected<void, PdfError> serialize_to(const Document& document, const WriteOptions& options,
                                           const ByteSink& sink, std::span<const SpelledObject> spelled) {
  auto serializer = IncrementalSerializer::begin(document.version, options, sink);
  if (!serializer) return std::unexpected(serializer.error());
  return std::move(*serializer).finish(document, spelled);
}

ByteSink file_sink(io::AtomicFile& file) {
  return [&file](std::string_view bytes) -> std::expected<void, PdfError> {
    if (auto written = file.write(bytes); !written) return std::unexpected(PdfError(written.error()));
    return {};
  };
}

std::expected<void, PdfError> write_file(const Document& document, const std::filesystem::path& path,
                                         const WriteOptions& options, std::span<const SpelledObject> spelled) {
  auto file = io::AtomicFile::create(path);
  if (!file) return std::unexpected(PdfError(file.error()));
  auto written = serialize_to(document, options, file_sink(*file), spelled);
  if (!written) return written;
  if (auto committed = file->commit(); !committed) return std::unexpected(PdfError(committed.error()));
  return {};
}

}  // namespace folv::pdf
