#include "folv/pdf/reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "cross_reference.hpp"
#include "cross_reference_keys.hpp"
#include "folv/core/log.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "interruptible_input.hpp"
#include "numbered_parse.hpp"
#include "object_text.hpp"
#include "paged_parse.hpp"
#include "pread_input_source.hpp"
#include "probed_page_list.hpp"
#include "shared_page_tree.hpp"
#include "stored_object_reader.hpp"

namespace folv::pdf {
namespace {

ObjectId id_of(QPDFObjGen og) {
  return ObjectId{static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())};
}

ObjectId id_of(const QPDFObjectHandle& handle) { return id_of(handle.getObjGen()); }

QPDFObjGen objgen_of(ObjectId id) { return QPDFObjGen(static_cast<int>(id.number), id.generation); }

Object convert(QPDFObjectHandle handle, bool top_level);

Dictionary convert_dictionary(QPDFObjectHandle handle) {
  Dictionary dict;
  // getDictAsMap, unlike ditems, keeps the keys whose references dangle.
  const std::map<std::string, QPDFObjectHandle> entries = handle.getDictAsMap();
  dict.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    // qpdf spells keys with their slash.
    dict.append_unique(std::string_view(key).substr(1), convert(value, false));
  }
  return dict;
}

Object convert_stream(QPDFObjectHandle handle) {
  Dictionary dict = convert_dictionary(handle.getDict());
  // The stated /Length is not trusted for memory: qpdf finds the real length.
  std::string data;
  Pl_String sink("stream data", nullptr, data);
  bool filtered = false;
  if (!handle.pipeStreamData(&sink, &filtered, 0, qpdf_dl_none)) {
    throw std::runtime_error("cannot read the data of stream " + to_string(id_of(handle)));
  }
  return Stream::make(std::move(dict), std::move(data), true);
}

Object convert(QPDFObjectHandle handle, bool top_level) {
  if (!top_level && handle.isIndirect()) return Object(id_of(handle));
  switch (handle.getTypeCode()) {
    case ot_boolean: return Object::boolean(handle.getBoolValue());
    case ot_integer: return Object::integer(handle.getIntValue());
    case ot_real: return Object::real(parse_real(handle.getRealValue()));
    case ot_name: return Object::name(std::string_view(handle.getName()).substr(1));
    case ot_string: {
      std::string bytes = handle.getStringValue();
      StringFormat format = string_format(bytes);
      return Object(String{std::move(bytes), format});
    }
    case ot_array: {
      Array array;
      array.reserve(static_cast<std::size_t>(handle.getArrayNItems()));
      for (auto item : handle.aitems()) array.push_back(convert(item, false));
      return Object(std::move(array));
    }
    case ot_dictionary: return Object(convert_dictionary(handle));
    case ot_stream: return convert_stream(handle);
    default: return Object();
  }
}

// Cross-reference streams and object streams are file structure, rebuilt by
// the writer; they are not part of the document's objects.
bool is_file_structure(QPDFObjectHandle& handle) {
  if (!handle.isStream()) return false;
  QPDFObjectHandle type = handle.getDict().getKey("/Type");
  return type.isName() && (type.getName() == "/XRef" || type.getName() == "/ObjStm");
}

// A file qpdf opened although it is encrypted needs no password to read: its
// strings and streams come out decrypted, so the encryption dictionary and the
// trailer's /Encrypt are dropped with the rest of the file structure.
Document converted_trailer(QPDF& qpdf) {
  Document document;
  document.version = qpdf.getPDFVersion();
  for (auto& [spelled, value] : qpdf.getTrailer().getDictAsMap()) {
    std::string_view key = std::string_view(spelled).substr(1);
    if (key == "Encrypt") continue;
    if (!is_cross_reference_key(key)) document.trailer.append_unique(key, convert(value, false));
  }
  return document;
}

// The document of a file whose cross-reference was read without the parser.
Document converted_trailer(const CrossReference& xref) {
  Document document;
  document.version = xref.version;
  for (const auto& entry : xref.trailer) {
    if (!is_cross_reference_key(entry.key)) document.trailer.append_unique(entry.key, entry.value);
  }
  return document;
}

// The object stored under `og`, converted through the parser. Unless it is `kept`, the
// parser's copy of a converted container goes at once, so that the document is not held
// twice (numbers stay: a stream read later may take its /Length from one); a kept one
// can be converted again.
std::optional<Object> convert_parsed(QPDF& qpdf, QPDFObjGen og, bool kept) {
  QPDFObjectHandle handle = qpdf.getObject(og);
  if (is_file_structure(handle)) return std::nullopt;
  Object converted = convert(handle, true);
  const bool container =
      converted.as_dictionary() != nullptr || converted.as_array() != nullptr || converted.as_stream() != nullptr;
  if (container && !kept) qpdf.replaceObject(og, QPDFObjectHandle::newNull());
  return converted;
}

// The objects of one object stream: its decoded data and where each object starts.
struct ObjectStream {
  int number = 0;
  std::shared_ptr<const std::string> data;
  // Object number and offset from /First, in the stream's order.
  std::vector<std::pair<int, std::size_t>> objects;
};

// The objects `stream` holds, read from its decoded data; none when it is not as an
// object stream should be.
std::optional<ObjectStream> object_stream(int number, const Stream& stream) {
  const Object* count = stream.dict.get("N");
  const Object* first = stream.dict.get("First");
  if (count == nullptr || first == nullptr || !count->as_integer() || !first->as_integer()) return std::nullopt;
  auto data = decode_stream(Document(), stream);
  if (!data) return std::nullopt;
  const auto start = static_cast<std::size_t>(std::max<std::int64_t>(0, *first->as_integer()));
  if (start > (*data)->size() || *count->as_integer() < 0) return std::nullopt;
  ObjectStream parsed{number, *data, {}};
  std::string_view header = std::string_view(**data).substr(0, start);
  std::vector<std::int64_t> numbers;
  while (!header.empty()) {
    const std::size_t skip = header.find_first_not_of(" \t\r\n\f");
    if (skip == std::string_view::npos) break;
    header.remove_prefix(skip);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), value);
    if (error != std::errc() || value < 0) return std::nullopt;
    numbers.push_back(value);
    header.remove_prefix(static_cast<std::size_t>(end - header.data()));
  }
  if (numbers.size() != 2 * static_cast<std::uint64_t>(*count->as_integer())) return std::nullopt;
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    const std::uint64_t at = start + static_cast<std::uint64_t>(numbers[i + 1]);
    if (at > (*data)->size() || numbers[i] > std::numeric_limits<int>::max()) return std::nullopt;
    if (!parsed.objects.empty() && at < parsed.objects.back().second) return std::nullopt;
    parsed.objects.emplace_back(static_cast<int>(numbers[i]), static_cast<std::size_t>(at));
  }
  return parsed;
}

// The parser's cross-reference table, ascending, in a quarter of its size: for a file
// whose own table could not be read.
std::shared_ptr<const XrefTable> compact_xref(QPDF& qpdf) {
  XrefTable slots;
  const std::map<QPDFObjGen, QPDFXRefEntry> table = qpdf.getXRefTable();
  slots.reserve(table.size());
  for (const auto& [og, entry] : table) {
    const int type = entry.getType();
    const auto number = static_cast<std::uint32_t>(og.getObj());
    slots.push_back(type == 1 ? XrefSlot::in_file(number, static_cast<std::uint16_t>(og.getGen()), entry.getOffset())
                    : type == 2
                        ? XrefSlot::in_stream(number, static_cast<std::uint32_t>(entry.getObjStreamNumber()),
                                              static_cast<std::uint32_t>(std::max(0, entry.getObjStreamIndex())))
                        : XrefSlot{number, static_cast<std::uint16_t>(og.getGen()), static_cast<std::uint8_t>(type)});
  }
  return std::make_shared<const XrefTable>(std::move(slots));
}

// Why `input` is read no further under the repair limit `limit`; none while it is read.
std::optional<SourcePdfError> stop_error(const InterruptibleInput& input, std::chrono::seconds limit) {
  switch (input.stopped()) {
    case InterruptibleInput::Stop::None: return std::nullopt;
    case InterruptibleInput::Stop::Cancelled: return SourcePdfError::cancelled();
    case InterruptibleInput::Stop::Deadline: return SourcePdfError::not_repaired_within(limit);
  }
  std::unreachable();
}

// The parser of one file, opened at once, or only once an object needs it when the
// file's own cross-reference was read without it. Each piece of its work, the open
// included, must end within the repair limit. A document read on demand gives it up once
// the file needs nothing of it (its own cross-reference table takes about 80 bytes an
// object, a million-page file 160 MB) and opens it again from the file should an object
// need it after all.
class Parser {
 public:
  enum class Open : std::uint8_t { Now, WhenNeeded };

  Parser(std::shared_ptr<InterruptibleInput> input, std::chrono::seconds limit, Open when = Open::Now)
      : input_(std::move(input)), limit_(limit) {
    if (when == Open::WhenNeeded) return;
    qpdf_ = open();
    opened_ = true;
    damaged_ = qpdf_->anyWarnings();
  }

  QPDF& get() {
    if (!qpdf_) {
      qpdf_ = open();
      // The warnings of opening again were the first parser's, before the table was
      // taken. Those of a first open stay: the file is not as sound as its table looked.
      if (opened_) qpdf_->getWarnings();
      opened_ = true;
    }
    return *qpdf_;
  }
  // `work` done with the parser within the limit.
  template <class Work>
  auto within_limit(Work&& work) {
    InterruptibleInput::Deadline deadline(*input_, limit_);
    return work(get());
  }
  void release() { qpdf_.reset(); }
  // Whether it has warned since it was last asked; a parser given up has not.
  bool warned() const { return qpdf_ && qpdf_->anyWarnings(); }
  // Whether it warned of the file while it opened it first: the file is damaged.
  bool damaged() const { return damaged_; }
  // The file disagreed with its table: it is read as a damaged one.
  void mark_damaged() { damaged_ = true; }
  // Whether it passed over the file's last revision, whose "startxref" is damaged.
  bool passed_over() const { return passed_over_; }
  void mark_passed_over() { passed_over_ = true; }

  // Why the file is read no further, if it is not.
  std::optional<SourcePdfError> stopped() const { return stop_error(*input_, limit_); }

 private:
  std::unique_ptr<QPDF> open() {
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    InterruptibleInput::Deadline deadline(*input_, limit_);
    qpdf->processInputSource(input_);
    return qpdf;
  }

  std::shared_ptr<InterruptibleInput> input_;
  std::chrono::seconds limit_;
  std::unique_ptr<QPDF> qpdf_;
  bool opened_ = false;
  bool damaged_ = false;
  bool passed_over_ = false;
};

// Where a file read through its own cross-reference table disagrees with the file: the
// first object whose entry leads to a header naming another object, or to none. From then
// on the parser's reading (its reconstruction of the table) gives every object of the
// file, and a read of the file still under way starts again through it alone. Null for a
// file read through the parser's table from the start.
using Disagreement = std::shared_ptr<std::optional<QPDFObjGen>>;

bool disagreed(const Disagreement& disagreement) { return disagreement && disagreement->has_value(); }

// A file ready to be converted: its parser, its cross-reference table and the document
// that holds its trailer.
struct OpenedFile {
  Parser parser;
  std::shared_ptr<const XrefTable> xref;
  Document document;
  bool encrypted = false;
  // The encryption dictionary of a file the parser decrypts.
  QPDFObjGen encryption;
  Disagreement disagreement;
};

// Reads the file's own cross-reference (or takes the one another document of the file
// as `identity` has it holds), and opens the parser at once only when that cannot be
// read: a sound file is then read without the parser's table of every object. Given
// `disagreed_at`, where an earlier reading found the file and its own table apart, the
// parser reads the file alone, that object first, so that its reconstruction of the
// table (should it make one) gives every object.
OpenedFile open_file(const std::shared_ptr<InterruptibleInput>& input, std::chrono::seconds limit,
                     const std::optional<FileIdentity>& identity, const std::optional<QPDFObjGen>& disagreed_at) {
  std::shared_ptr<const CrossReference> own;
  if (!disagreed_at) {
    InterruptibleInput::Deadline deadline(*input, limit);
    own = shared_cross_reference(input, identity);
  }
  if (own) {
    Document document = converted_trailer(*own);
    std::shared_ptr<const XrefTable> table(own, &own->table);
    return OpenedFile{Parser(input, limit, Parser::Open::WhenNeeded),
                      std::move(table),
                      std::move(document),
                      false,
                      {},
                      std::make_shared<std::optional<QPDFObjGen>>()};
  }
  Parser parser(input, limit);
  if (disagreed_at) {
    parser.within_limit([&](QPDF& qpdf) { qpdf.getObject(*disagreed_at).getTypeCode(); });
    parser.mark_damaged();
  }
  // A last revision passed over is a reading recovered, of which the parser says nothing.
  if (last_startxref_runs_on(*input)) parser.mark_passed_over();
  QPDF& qpdf = parser.get();
  // The parser rebuilds its table on the first object whose entry leads to another
  // object's header (a table numbered from 1 instead of 0): the catalog read first, the
  // table taken is the one every object of the file is read through, as the parser reads
  // them.
  parser.within_limit([](QPDF& q) { q.getTrailer().getKey("/Root").getTypeCode(); });
  if (parser.warned()) parser.mark_damaged();
  Document document = converted_trailer(qpdf);
  auto xref = compact_xref(qpdf);
  const bool encrypted = qpdf.isEncrypted();
  const QPDFObjGen encryption = qpdf.getTrailer().getKey("/Encrypt").getObjGen();
  // Warnings of opening came before the table was taken.
  qpdf.getWarnings();
  return OpenedFile{std::move(parser), std::move(xref), std::move(document), encrypted, encryption, nullptr};
}

// Converts the parsed file's objects one by one. An object stored in the file itself is
// read from its tokens; objects in object streams and whatever that reading leaves go
// through the parser. In a file the parser warned of while opening it (damaged, its
// cross-reference table perhaps rebuilt), once it has warned since, and in an encrypted
// file, everything goes through the parser, as it repairs what it reads. So it does once
// the file disagrees with its own table (`disagreement`), or the parser warns of a file
// read through that table: the parser's table then answers for every object, those the
// own table lacks included.
// `repeatable` keeps the parser's copies, so that an object can be converted again.
class Converter {
 public:
  Converter(Parser& parser, std::shared_ptr<InterruptibleInput> input, std::shared_ptr<const XrefTable> xref,
            bool encrypted, bool repeatable, Disagreement disagreement)
      : parser_(parser),
        stored_(std::move(input)),
        xref_(std::move(xref)),
        repeatable_(repeatable),
        encrypted_(encrypted),
        sound_(!encrypted && !parser.damaged()),
        disagreement_(std::move(disagreement)) {}

  // A document read on demand needs the parser only for what its tokens cannot give:
  // never in a sound file, until an object needs it after all.
  void release_parser() {
    if (repeatable_ && sound_) parser_.release();
  }

  // The table read now; it is replaced should the file disagree with it.
  std::shared_ptr<const XrefTable> xref() const { return xref_; }

  // The object `og`; none when the file lacks it or it is file structure. Within
  // `bounds`, an object stored in the file that is too large for them is refused before
  // it is read.
  std::expected<std::optional<Object>, SourcePdfError> read(QPDFObjGen og, const std::optional<TokenBounds>& bounds) {
    const XrefSlot* slot = slot_of(og);
    if (slot == nullptr) return std::nullopt;
    const bool tokens = sound_ && !parser_.warned();
    if (slot->type == 1 && (tokens || bounds)) {
      // Streams are read here when their objects can be read again: the parser keeps
      // what it converts.
      LengthLookup length;
      if (repeatable_ && tokens) length = [this](ObjectId id) { return length_of(objgen_of(id)); };
      auto read = stored_.read(slot->offset(), og, bounds, length);
      if (!read) return std::unexpected(read.error());
      if (*read && tokens) return unless_structure(std::move(**read));
      if (!*read && disagrees(*slot, og)) return read_rebuilt(og, bounds);
    }
    // An object of an object stream is read from the stream's data, which the parser
    // would otherwise keep whole for every object it holds.
    if (slot->type == 2 && repeatable_ && tokens && !bounds) {
      if (auto compressed = read_compressed(og, *slot)) return std::move(*compressed);
    }
    if (slot->type == 2 && stream_disagrees(static_cast<int>(slot->offset()))) {
      rebuild(QPDFObjGen(static_cast<int>(slot->offset()), 0));
      return read(og, bounds);
    }
    // The parser follows a stream's /Length into the stream it may name, and that one's, as
    // deep as they go, and reads such a stream as null: it is read here to its
    // "endstream" (unless its data is encrypted), or refused. An object stream measured so
    // is refused for its objects.
    const QPDFObjGen stored = slot->type == 2 ? QPDFObjGen(static_cast<int>(slot->offset()), 0) : og;
    if (length_names_stream(stored)) {
      if (slot->type == 1 && !encrypted_) {
        auto read = stored_.read(slot->offset(), og, std::nullopt, [](ObjectId) {
          return StreamLength{StreamLength::Kind::Unmeasurable, 0};
        });
        if (!read) return std::unexpected(read.error());
        if (*read) return unless_structure(std::move(**read));
      }
      return std::unexpected(SourcePdfError::parse(fmt::format(
          "object {} {}: its /Length names a stream, and its data cannot be read", stored.getObj(), stored.getGen())));
    }
    auto converted = parser_.within_limit([&](QPDF& qpdf) { return convert_parsed(qpdf, og, repeatable_); });
    recovered_ = recovered_ || parser_.warned();
    // A parser that warned of the file may have rebuilt its table: its reading is the file's.
    if (disagreement_ && !*disagreement_ && parser_.warned()) rebuild(og);
    return converted;
  }

  // Whether the reading had to recover: the file was damaged where the parser opened it
  // (read apart from its own table, its last revision passed over), or the parser warned
  // of an object it read.
  bool recovered() const { return recovered_ || parser_.damaged() || parser_.passed_over(); }

  // Whether the object `og`, stored in the file itself, is a node of the page tree, told
  // from its tokens without reading it whole; none where the reading of read() tells.
  std::optional<bool> page_tree_node(QPDFObjGen og) {
    const XrefSlot* slot = slot_of(og);
    if (slot == nullptr || slot->type != 1 || !sound_ || parser_.warned()) return std::nullopt;
    return stored_.page_tree_node(slot->offset(), og);
  }

  // The object `og` converted into `document`.
  std::expected<const Object*, SourcePdfError> convert(Document& document, QPDFObjGen og,
                                                       const std::optional<TokenBounds>& bounds) {
    auto read = this->read(og, bounds);
    if (!read) return std::unexpected(read.error());
    if (!*read) return nullptr;
    document.set(id_of(og), std::move(**read));
    return document.find(id_of(og));
  }

 private:
  static bool is_structure(const Dictionary& dict) {
    const Object* type = dict.get("Type");
    return type != nullptr && (*type == Object::name("XRef") || *type == Object::name("ObjStm"));
  }

  // `object`, none when it is file structure: the writer's business, as convert_parsed has it.
  static std::optional<Object> unless_structure(Object object) {
    if (const Stream* stream = object.as_stream(); stream && is_structure(stream->dict)) return std::nullopt;
    return object;
  }

  // The object streams read last, the most recent first, kept for the objects after them.
  static constexpr std::size_t kStreamsKept = 8;

  // The cross-reference entry of `og`; null when the file has none.
  const XrefSlot* slot_of(QPDFObjGen og) const { return find_slot(*xref_, og); }

  // Whether the file's own table is read and its entry `slot` of `og` leads to no header
  // of `og`.
  bool disagrees(const XrefSlot& slot, QPDFObjGen og) {
    return disagreement_ && !*disagreement_ && stored_.stored_id(slot.offset()) != og;
  }

  // The file disagrees with its own table at `og`: the parser reads `og` (and rebuilds
  // its table should it find the entry wrong too), and its table answers from then on.
  void rebuild(QPDFObjGen og) {
    *disagreement_ = og;
    sound_ = false;
    parser_.within_limit([&](QPDF& qpdf) { qpdf.getObject(og).getTypeCode(); });
    xref_ = compact_xref(parser_.get());
  }

  // Whether the own table's entry of object stream `number` leads to no header of it;
  // each stream is looked at once.
  bool stream_disagrees(int number) {
    if (!disagreement_ || *disagreement_ || !checked_streams_.insert(number).second) return false;
    const QPDFObjGen stream(number, 0);
    const XrefSlot* stored = slot_of(stream);
    return stored != nullptr && stored->type == 1 && disagrees(*stored, stream);
  }

  std::expected<std::optional<Object>, SourcePdfError> read_rebuilt(QPDFObjGen og,
                                                                    const std::optional<TokenBounds>& bounds) {
    rebuild(og);
    return read(og, bounds);
  }

  // The object stream `number`, read from the file; none when it cannot be read as one.
  const ObjectStream* stream_of(int number) {
    const auto kept = std::ranges::find(streams_, number, &ObjectStream::number);
    if (kept != streams_.end()) {
      std::rotate(streams_.begin(), kept, kept + 1);
      return &streams_.front();
    }
    const XrefSlot* slot = slot_of(QPDFObjGen(number, 0));
    if (slot == nullptr || slot->type != 1) return nullptr;
    // An object stream's /Length is never one of an object stream's objects.
    auto read = stored_.read(slot->offset(), slot->og(), std::nullopt,
                             [this](ObjectId id) { return known(stored_integer(objgen_of(id))); });
    if (!read || !*read || (**read).as_stream() == nullptr) return nullptr;
    auto parsed = object_stream(number, *(**read).as_stream());
    if (!parsed) return nullptr;
    if (streams_.size() == kStreamsKept) streams_.pop_back();
    streams_.insert(streams_.begin(), std::move(*parsed));
    return &streams_.front();
  }

  // The object `og` of object stream `number`; none leaves the object to the parser.
  std::optional<Object> read_compressed(QPDFObjGen og, const XrefSlot& slot) {
    const ObjectStream* stream = og.getGen() == 0 ? stream_of(static_cast<int>(slot.offset())) : nullptr;
    if (stream == nullptr) return std::nullopt;
    const auto& objects = stream->objects;
    auto value_at = [&](std::size_t i) {
      const std::size_t end = i + 1 < objects.size() ? objects[i + 1].second : stream->data->size();
      return read_value(std::string_view(*stream->data).substr(objects[i].second, end - objects[i].second));
    };
    // The copy the entry's index names, as readers and renderers take it where the stream
    // holds the number twice; where the index names another object, the last copy.
    if (slot.index() < objects.size() && objects[slot.index()].first == og.getObj()) return value_at(slot.index());
    for (std::size_t i = objects.size(); i-- > 0;) {
      if (objects[i].first == og.getObj()) return value_at(i);
    }
    return std::nullopt;
  }

  // The integer stored in the file itself under `og`, read as a value alone: a stream
  // there is none, its data unread.
  std::optional<std::int64_t> stored_integer(QPDFObjGen og) {
    const XrefSlot* slot = slot_of(og);
    if (slot == nullptr || slot->type != 1) return std::nullopt;
    auto read = stored_.read(slot->offset(), og, std::nullopt);
    if (!read || !*read) return std::nullopt;
    return (**read).as_integer();
  }

  static StreamLength known(std::optional<std::int64_t> size) {
    if (!size) return {};
    return {StreamLength::Kind::Known, *size};
  }

  // The /Length `og` of a stream being read. It is never read as a stream, whose data
  // would need a length of its own: a stream there (the one being read or another) makes
  // the length Unmeasurable, and an object stream that cannot be read without one leaves
  // it Unknown. Reading one length thus reads at most one object stream and no further
  // length.
  StreamLength length_of(QPDFObjGen og) {
    const XrefSlot* slot = slot_of(og);
    if (slot == nullptr) return {};
    if (slot->type == 1) {
      if (auto size = stored_integer(og)) return known(size);
      if (stored_.stream_head(slot->offset(), og)) return {StreamLength::Kind::Unmeasurable, 0};
      return {};
    }
    if (slot->type != 2) return {};
    auto compressed = read_compressed(og, *slot);
    return known(compressed ? compressed->as_integer() : std::nullopt);
  }

  // Whether `og` is a stream whose /Length names a stream, itself or another: one the
  // parser would read as null, and whose length it would follow from stream to stream.
  bool length_names_stream(QPDFObjGen og) {
    const XrefSlot* slot = slot_of(og);
    if (slot == nullptr || slot->type != 1) return false;
    const auto head = stored_.stream_head(slot->offset(), og);
    if (!head || !head->length) return false;
    const QPDFObjGen length = objgen_of(*head->length);
    if (length == og) return true;
    const XrefSlot* named = slot_of(length);
    return named != nullptr && named->type == 1 && stored_.stream_head(named->offset(), length);
  }

  Parser& parser_;
  StoredObjectReader stored_;
  std::shared_ptr<const XrefTable> xref_;
  bool repeatable_;
  bool encrypted_;
  // Neither encrypted nor warned of while it was opened, nor disagreeing with its table.
  bool sound_;
  Disagreement disagreement_;
  std::set<int> checked_streams_;
  std::vector<ObjectStream> streams_;
  bool recovered_ = false;
};

// The objects of a document read on demand: the parser and the file stay open for them.
class FileLoader final : public ObjectLoader {
 public:
  FileLoader(OpenedFile& file, const std::shared_ptr<InterruptibleInput>& input)
      : parser_(std::move(file.parser)),
        converter_(parser_, input, std::move(file.xref), file.encrypted, true, file.disagreement),
        input_(input) {}

  Converter& converter() { return converter_; }
  std::uint32_t max_number() const { return converter_.xref()->empty() ? 0 : converter_.xref()->back().number; }

  // Until the bounds are taken away again, each object is read within them, and the
  // first failure of a look-up is kept for failed().
  void bound(std::optional<TokenBounds> bounds) {
    bounds_ = bounds;
    failure_.reset();
  }
  const std::optional<SourcePdfError>& failed() const { return failure_; }

  // Converter::page_tree_node, none once the file is read no further: a look-up then tells.
  std::optional<bool> page_tree_node(ObjectId id) {
    try {
      input_->check_now();
      return converter_.page_tree_node(objgen_of(id));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  bool recovered() const override { return converter_.recovered(); }

  std::expected<std::optional<Object>, PdfError> load(ObjectId id) override {
    auto read = read_object(id);
    if (read) return std::move(*read);
    const std::string text = read.error().text();
    if (bounds_ && !failure_) failure_ = std::move(read.error());
    return std::unexpected(PdfError(text));
  }

 private:
  std::expected<std::optional<Object>, SourcePdfError> read_object(ObjectId id) {
    try {
      // A cancel ends every look-up, read from the file or from the parser's copies.
      input_->check_now();
      return converter_.read(objgen_of(id), bounds_);
    } catch (const QPDFExc& e) {
      return std::unexpected(stopped_or(SourcePdfError::parse(e.getMessageDetail())));
    } catch (const std::exception& e) {
      return std::unexpected(stopped_or(SourcePdfError::parse(e.what())));
    }
  }

  // Once the file is read no further, every failure is for that reason.
  SourcePdfError stopped_or(SourcePdfError error) const { return parser_.stopped().value_or(std::move(error)); }

  Parser parser_;
  Converter converter_;
  std::shared_ptr<InterruptibleInput> input_;
  std::optional<TokenBounds> bounds_;
  std::optional<SourcePdfError> failure_;
};

// The keys whose references lead to what the pages are counted and measured from.
constexpr std::string_view kPageBoxKeys[] = {"Pages",   "Kids",    "Parent",   "Type",   "MediaBox",
                                             "CropBox", "TrimBox", "BleedBox", "Rotate", "UserUnit"};

void add_references(const Object& value, std::vector<ObjectId>& to) {
  if (auto id = value.as_reference()) {
    to.push_back(*id);
  } else if (const Array* array = value.as_array()) {
    for (const Object& item : *array) add_references(item, to);
  } else if (const Dictionary* dict = value.as_dictionary()) {
    for (const auto& entry : *dict) add_references(entry.value, to);
  }
}

// Converts the catalog and the objects the page-box keys reach from it, following every
// reference of an array or a value under such a key and, in a dictionary, only those
// under the keys: the page tree, read before anything else.
std::expected<void, SourcePdfError> convert_page_boxes(Converter& converter, Document& document,
                                                       const std::optional<TokenBounds>& bounds) {
  std::vector<ObjectId> pending;
  if (const Object* root = document.trailer.get("Root")) add_references(*root, pending);
  std::set<ObjectId> seen;
  while (!pending.empty()) {
    const ObjectId id = pending.back();
    pending.pop_back();
    if (!seen.insert(id).second) continue;
    auto object = converter.convert(document, objgen_of(id), bounds);
    if (!object) return std::unexpected(object.error());
    if (*object == nullptr || (*object)->as_stream() != nullptr) continue;
    if (const Dictionary* dict = (*object)->as_dictionary()) {
      for (const std::string_view key : kPageBoxKeys) {
        if (const Object* value = dict->get(key)) add_references(*value, pending);
      }
    } else {
      add_references(**object, pending);
    }
  }
  return {};
}

// Within a page bound, reads and counts the page tree into `document`.
std::expected<void, SourcePdfError> check_page_bound(Converter& converter, Document& document,
                                                     const std::optional<TokenBounds>& bounds) {
  if (!bounds) return {};
  if (auto read = convert_page_boxes(converter, document, bounds); !read) {
    return std::unexpected(read.error());
  }
  if (walk_page_tree(document, bounds->pages + 1, {}).usable > bounds->pages) {
    return std::unexpected(SourcePdfError::too_many_pages(bounds->pages));
  }
  return {};
}

// The document of the parsed file as `options` ask: with a page bound, the page tree is
// read and counted before anything else is converted.
// A read on demand within a page bound gives each page it numbers to `visit`; one on
// demand sets `probe` to its loader's look at the kind of a page tree's kid.
std::expected<Document, SourcePdfError> convert_document(OpenedFile file,
                                                         const std::shared_ptr<InterruptibleInput>& input,
                                                         const ReadOptions& options, const PageVisitor& visit,
                                                         PageTreeNodeProbe& probe) {
  Document document = std::move(file.document);
  std::optional<TokenBounds> bounds;
  if (options.max_pages) bounds = TokenBounds{*options.max_pages};
  if (options.scope == ReadScope::OnDemand) {
    auto loader = std::make_shared<FileLoader>(file, input);
    document.set_loader(loader, loader->max_number());
    probe = [loader](ObjectId id) { return loader->page_tree_node(id); };
    if (bounds) {
      // The pages are numbered within the bounds, each page read once and dropped again:
      // only the tree's nodes stay, for the lookups that follow.
      loader->bound(bounds);
      const PageCount counted = walk_page_tree(document, bounds->pages + 1, visit);
      if (loader->failed()) return std::unexpected(*loader->failed());
      if (counted.usable > bounds->pages) return std::unexpected(SourcePdfError::too_many_pages(bounds->pages));
      loader->bound(std::nullopt);
      document.release_loaded();
    }
    loader->converter().release_parser();
    return document;
  }
  const QPDFObjGen encryption = file.encryption;
  Converter converter(file.parser, input, std::move(file.xref), file.encrypted, false, file.disagreement);
  if (auto checked = check_page_bound(converter, document, bounds); !checked) {
    return std::unexpected(checked.error());
  }
  // A disagreement ends the reading: it starts again through the parser alone.
  const std::shared_ptr<const XrefTable> table = converter.xref();
  for (const XrefSlot& slot : *table) {
    if (disagreed(file.disagreement)) break;
    if (encryption.isIndirect() && slot.og() == encryption) continue;
    if (document.find(id_of(slot.og())) != nullptr) continue;
    if (auto converted = converter.convert(document, slot.og(), std::nullopt); !converted) {
      return std::unexpected(converted.error());
    }
  }
  return document;
}

}  // namespace

SourcePdfError SourcePdfError::too_many_pages(std::uint64_t limit) {
  return SourcePdfError(Kind::TooManyPages, fmt::format("the page tree lists more than {} pages", limit));
}

SourcePdfError SourcePdfError::not_repaired_within(std::chrono::seconds limit) {
  return SourcePdfError(Kind::Parse,
                        fmt::format("the file is damaged and could not be repaired within {} s", limit.count()));
}

SourcePdfError SourcePdfError::cancelled() { return SourcePdfError(Kind::Cancelled, "cancelled"); }

namespace {

// qpdf's text without the file name it starts with: callers name the file themselves.
std::string qpdf_message(const QPDFExc& e) {
  std::string where = e.getObject();
  if (e.getFilePosition() != 0) {
    where += fmt::format("{}offset {}", where.empty() ? "" : ", ", e.getFilePosition());
  }
  return where.empty() ? e.getMessageDetail() : fmt::format("{}: {}", where, e.getMessageDetail());
}

// A reader looks for the header in the file's first 1024 bytes.
constexpr std::size_t kHeaderWindow = 1024;

// Numbers the pages of `document`, read on demand from `input`, through the page tree that
// the documents reading the file as `identity` has it share: its nodes go into a table
// shared from then on. Fails as cancelled when `cancelled` stopped the walk or the wait
// for another document's walk. A document read through the file's own table that is given
// a tree another reading found the file apart from that table in is told so through
// `disagreement`, and reads the file again through the parser alone, as that one did.
std::expected<PageList, SourcePdfError> number_shared_pages(Document& document, const InterruptibleInput& input,
                                                            const std::optional<FileIdentity>& identity,
                                                            const ReadCancel& cancelled,
                                                            const Disagreement& disagreement,
                                                            const std::optional<QPDFObjGen>& disagreed_at,
                                                            const PageTreeNodeProbe& probe) {
  const PageTreeWalk walk = [&]() -> std::shared_ptr<const PageTree> {
    // Each page is left to the readers of its content, which read it once.
    PageList pages = page_list(document, probe);
    // A walk cut short numbered the pages it could not read as broken ones; one that
    // found the file apart from its table read them partly through each.
    if (input.stopped() != InterruptibleInput::Stop::None || disagreed(disagreement)) return nullptr;
    return walked_page_tree(document.take_kept(), std::move(pages), disagreed_at);
  };
  const std::shared_ptr<const PageTree> tree = identity ? shared_page_tree(*identity, walk, cancelled) : walk();
  document.release_loaded();
  if (!tree) return std::unexpected(SourcePdfError::cancelled());
  if (disagreement && tree->disagreed_at) {
    *disagreement = tree->disagreed_at;
    return std::unexpected(SourcePdfError::cancelled());
  }
  document.share_objects(std::shared_ptr<const Document::ObjectTable>(tree, &tree->nodes));
  return tree->pages;
}

// Which reading took the file, for the log.
void log_reading(std::string_view description, const OpenedFile& file, const std::optional<QPDFObjGen>& disagreed_at) {
  const auto log = core::logger("folv_pdf::reader");
  if (file.disagreement) {
    log->debug("{}: read through its own cross-reference table ({} objects)", description, file.xref->size());
  } else if (disagreed_at) {
    log->debug("{}: read through qpdf's table alone ({} objects): the own table's entry of object {} {} names another",
               description, file.xref->size(), disagreed_at->getObj(), disagreed_at->getGen());
  } else {
    log->debug("{}: read through qpdf's cross-reference table ({} objects{})", description, file.xref->size(),
               file.parser.damaged() ? ", repaired" : "");
  }
}

// Parses `input` and converts what `options` ask for; a read on demand numbers its pages
// into `paged` when it is given, through the tree shared with the other documents of the
// file. A reading that finds the file apart from its own table starts again through the
// parser alone: `visit` is then given the pages again from page 1.
std::expected<Document, SourcePdfError> parse_with(const std::shared_ptr<InputSource>& file, const ReadOptions& options,
                                                   const std::optional<FileIdentity>& identity = std::nullopt,
                                                   const PageVisitor& visit = {}, PageList* paged = nullptr) {
  auto input = std::make_shared<InterruptibleInput>(file, options.cancelled);
  // Once the file is read no further, every failure is for that reason.
  const auto failure = [&](SourcePdfError error) {
    return stop_error(*input, options.repair_limit).value_or(std::move(error));
  };
  try {
    std::optional<QPDFObjGen> disagreed_at;
    while (true) {
      const auto start = std::chrono::steady_clock::now();
      // qpdf tries the empty password on its own and throws when the file needs another.
      OpenedFile file = open_file(input, options.repair_limit, identity, disagreed_at);
      log_reading(input->getName(), file, disagreed_at);
      const Disagreement disagreement = file.disagreement;
      std::expected<Document, SourcePdfError> document;
      PageTreeNodeProbe probe;
      {
        // Opening a damaged file is its repair: all of it, what is converted at once
        // included, within the limit.
        std::optional<InterruptibleInput::Deadline> repair;
        if (file.parser.damaged()) repair.emplace(*input, start + options.repair_limit);
        document = convert_document(std::move(file), input, options, visit, probe);
      }
      if (disagreed(disagreement)) {
        disagreed_at = *disagreement;
        continue;
      }
      if (!document || paged == nullptr) return document;
      auto pages =
          number_shared_pages(*document, *input, identity, options.cancelled, disagreement, disagreed_at, probe);
      if (disagreed(disagreement)) {
        disagreed_at = *disagreement;
        continue;
      }
      if (!pages) return std::unexpected(failure(pages.error()));
      *paged = std::move(*pages);
      return document;
    }
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return std::unexpected(failure(SourcePdfError::encrypted()));
    return std::unexpected(failure(SourcePdfError::parse(qpdf_message(e))));
  } catch (const std::exception& e) {
    return std::unexpected(failure(SourcePdfError::parse(e.what())));
  }
}

}  // namespace

std::expected<Document, SourcePdfError> parse_document(std::string_view bytes, std::string_view description,
                                                       const ReadOptions& options) {
  if (options.scope == ReadScope::OnDemand) {
    // The document reads from its own copy of the bytes for as long as it lives.
    auto* copy = new Buffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy->getBuffer());
    return parse_with(std::make_shared<BufferInputSource>(std::string(description), copy, true), options);
  }
  // The buffer refers to the caller's bytes, which the parser only reads.
  Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
  return parse_with(std::make_shared<BufferInputSource>(std::string(description), &buffer), options);
}

namespace {

// parse_document_file, each page it numbers given to `visit` when it is bounded and on
// demand, or its pages numbered into `paged` through the page tree it shares with the
// file's other documents.
std::expected<Document, SourcePdfError> parse_file(io::ScopedFd file, std::string_view description,
                                                   const ReadOptions& options, const PageVisitor& visit,
                                                   PageList* paged = nullptr) {
  // Without a header near its start the file is no PDF: refused before the parser would
  // search the whole of it for objects to recover.
  char head[kHeaderWindow];
  ssize_t got = 0;
  do {
    got = ::pread(file.get(), head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(SourcePdfError::parse(std::system_category().message(errno)));
  if (std::string_view(head, static_cast<std::size_t>(got)).find("%PDF-") == std::string_view::npos) {
    return std::unexpected(SourcePdfError::parse("not a PDF file: no %PDF- header in its first 1024 bytes"));
  }
  const auto identity = identity_of(file.get());
  auto source = std::make_shared<PreadInputSource>(std::move(file), std::string(description));
  return parse_with(source, options, identity, visit, paged);
}

}  // namespace

std::expected<Document, SourcePdfError> parse_document_file(io::ScopedFd file, std::string_view description,
                                                            const ReadOptions& options) {
  return parse_file(std::move(file), description, options, {});
}

std::expected<Document, SourcePdfError> parse_numbered_file(io::ScopedFd file, std::string_view description,
                                                            std::uint64_t max_pages, const PageVisitor& visit) {
  return parse_file(std::move(file), description, {.max_pages = max_pages, .scope = ReadScope::OnDemand}, visit);
}

std::expected<Document, SourcePdfError> parse_paged_file(io::ScopedFd file, std::string_view description,
                                                         const ReadCancel& cancelled, PageList& pages) {
  return parse_file(std::move(file), description, {.scope = ReadScope::OnDemand, .cancelled = cancelled}, {},
                    &pages);
}

}  // namespace folv::pdf
