#include "folv/pdf/reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "cross_reference_keys.hpp"
#include "pread_input_source.hpp"

namespace folv::pdf {
namespace {

// Strings with bytes outside printable ASCII are kept in hexadecimal form.
StringFormat string_format(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c > 0x7e) {
      return StringFormat::Hexadecimal;
    }
  }
  return StringFormat::Literal;
}

float parse_real(const std::string& digits) {
  const char* begin = digits.data();
  const char* end = begin + digits.size();
  if (begin != end && *begin == '+') ++begin;
  float value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    // PDF reals have no exponent: out of range with no non-zero digit before the point
    // is too small, not too large.
    const bool negative = *begin == '-';
    const char* point = std::find(begin, end, '.');
    const bool large = std::any_of(begin, point, [](char c) { return c >= '1' && c <= '9'; });
    if (!large) return negative ? -0.0f : 0.0f;
    return negative ? -FLT_MAX : FLT_MAX;
  }
  return ec == std::errc() ? value : 0.0f;
}

ObjectId id_of(const QPDFObjectHandle& handle) {
  QPDFObjGen og = handle.getObjGen();
  return ObjectId{static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())};
}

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

// Converts the object stored under `og` into `document`. The parser's copy of a
// converted container goes at once, so that the document is not held twice. Numbers
// stay: a stream read later may take its /Length from one.
const Object* convert_into(Document& document, QPDF& qpdf, QPDFObjGen og) {
  QPDFObjectHandle handle = qpdf.getObject(og);
  if (is_file_structure(handle)) return nullptr;
  Object converted = convert(handle, true);
  const bool container =
      converted.as_dictionary() != nullptr || converted.as_array() != nullptr || converted.as_stream() != nullptr;
  const ObjectId id = id_of(handle);
  document.set(id, std::move(converted));
  if (container) qpdf.replaceObject(og, QPDFObjectHandle::newNull());
  return document.find(id);
}

Document convert_document(QPDF& qpdf) {
  Document document = converted_trailer(qpdf);
  const QPDFObjGen encryption = qpdf.getTrailer().getKey("/Encrypt").getObjGen();
  for (const auto& [og, entry] : qpdf.getXRefTable()) {
    if (encryption.isIndirect() && og == encryption) continue;
    convert_into(document, qpdf, og);
  }
  return document;
}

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

// The catalog and the objects the page-box keys reach from it, following every
// reference of an array or a value under such a key and, in a dictionary, only those
// under the keys. Nothing else is parsed.
Document convert_page_boxes(QPDF& qpdf) {
  Document document = converted_trailer(qpdf);
  const std::map<QPDFObjGen, QPDFXRefEntry> stored = qpdf.getXRefTable();
  std::vector<ObjectId> pending;
  if (const Object* root = document.trailer.get("Root")) add_references(*root, pending);
  std::set<ObjectId> seen;
  while (!pending.empty()) {
    const ObjectId id = pending.back();
    pending.pop_back();
    const QPDFObjGen og(static_cast<int>(id.number), id.generation);
    if (!seen.insert(id).second || !stored.contains(og)) continue;
    const Object* object = convert_into(document, qpdf, og);
    if (object == nullptr || object->as_stream() != nullptr) continue;
    if (const Dictionary* dict = object->as_dictionary()) {
      for (const std::string_view key : kPageBoxKeys) {
        if (const Object* value = dict->get(key)) add_references(*value, pending);
      }
    } else {
      add_references(*object, pending);
    }
  }
  return document;
}

// qpdf's text without the file name it starts with: callers name the file themselves.
std::string qpdf_message(const QPDFExc& e) {
  std::string where = e.getObject();
  if (e.getFilePosition() != 0) {
    where += fmt::format("{}offset {}", where.empty() ? "" : ", ", e.getFilePosition());
  }
  return where.empty() ? e.getMessageDetail() : fmt::format("{}: {}", where, e.getMessageDetail());
}

// Whether a dictionary reached through /Kids is a node of the page tree rather than a
// page: /Type /Pages, or no /Type and /Kids.
bool is_page_tree_node(QPDFObjectHandle& dict) {
  QPDFObjectHandle type = dict.getKey("/Type");
  if (type.isName()) return type.getName() == "/Pages";
  return dict.hasKey("/Kids");
}

// A page tree object whose references pass the page bound by more than this is refused
// before the parser reads it; so is one of more tokens than its references allow.
constexpr std::uint64_t kSpareReferences = 64;
constexpr std::uint64_t kTokensPerReference = 4;

// Keeps the parser from reading a page tree object too large for the bound: an object
// stored in the file itself is first tokenised from its offset, counting its
// references and tokens without keeping them, up to `endobj`. (Objects in object
// streams are read as the parser reads them.)
class ObjectGuard {
 public:
  ObjectGuard(QPDF& qpdf, std::shared_ptr<InputSource> input, std::uint64_t limit)
      : xref_(qpdf.getXRefTable()), input_(std::move(input)), limit_(limit) {}

  // Whether `handle`, when it is a reference, names an object small enough to read.
  std::expected<void, SourcePdfError> check(QPDFObjectHandle& handle) {
    if (!handle.isIndirect()) return {};
    const QPDFObjGen id = handle.getObjGen();
    if (!checked_.insert(id).second) return {};
    const auto entry = xref_.find(id);
    if (entry == xref_.end() || entry->second.getType() != 1) return {};
    const qpdf_offset_t resume = input_->tell();
    input_->seek(entry->second.getOffset(), SEEK_SET);
    QPDFTokenizer tokenizer;
    const std::uint64_t max_references = limit_ + kSpareReferences;
    std::uint64_t references = 0, tokens = 0;
    while (references <= max_references && tokens <= kTokensPerReference * max_references) {
      const QPDFTokenizer::Token token = tokenizer.readToken(input_, "", true, kMaxTokenBytes);
      if (token.getType() == QPDFTokenizer::tt_eof || token.isWord("endobj") || token.isWord("stream")) break;
      ++tokens;
      if (token.isWord("R")) ++references;
    }
    input_->seek(resume, SEEK_SET);
    if (references > max_references) return std::unexpected(SourcePdfError::too_many_pages(limit_));
    if (const std::uint64_t max_tokens = kTokensPerReference * max_references; tokens > max_tokens) {
      return std::unexpected(SourcePdfError::parse(fmt::format(
          "object {} {} of the page tree holds more than {} tokens", id.getObj(), id.getGen(), max_tokens)));
    }
    return {};
  }

 private:
  // Longer tokens are cut: the count needs none of their text.
  static constexpr std::size_t kMaxTokenBytes = 4096;

  std::map<QPDFObjGen, QPDFXRefEntry> xref_;
  std::shared_ptr<InputSource> input_;
  std::uint64_t limit_;
  std::set<QPDFObjGen> checked_;
};

// The pages of the page tree as page_map numbers them, walked on the parsed file before
// anything is converted, up to the first kid that is no dictionary (where the pages a
// reader can use end); the count stops once it passes `limit`. Only the tree's nodes are
// read, each once, and the kids are counted without being kept.
std::expected<std::uint64_t, SourcePdfError> count_pages(QPDF& qpdf, std::shared_ptr<InputSource> input,
                                                         std::uint64_t limit) {
  ObjectGuard guard(qpdf, std::move(input), limit);
  QPDFObjectHandle catalog = qpdf.getTrailer().getKey("/Root");
  if (auto fits = guard.check(catalog); !fits) return std::unexpected(fits.error());
  if (!catalog.isDictionary()) return 0;
  QPDFObjectHandle root = catalog.getKey("/Pages");
  if (auto fits = guard.check(root); !fits) return std::unexpected(fits.error());
  if (!root.isDictionary()) return 0;
  std::set<QPDFObjGen> walked;
  if (root.isIndirect()) walked.insert(root.getObjGen());
  // Nodes whose kids are still to be counted, with the index of the next kid.
  struct Pending {
    QPDFObjectHandle kids;
    int size;
    int next;
  };
  std::vector<Pending> stack;
  const auto push_kids = [&](QPDFObjectHandle& node) -> std::expected<void, SourcePdfError> {
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (auto fits = guard.check(kids); !fits) return fits;
    if (kids.isArray()) stack.push_back({kids, kids.getArrayNItems(), 0});
    return {};
  };
  if (auto pushed = push_kids(root); !pushed) return std::unexpected(pushed.error());
  std::uint64_t pages = 0;
  while (!stack.empty() && pages <= limit) {
    Pending& top = stack.back();
    if (top.next == top.size) {
      stack.pop_back();
      continue;
    }
    QPDFObjectHandle kid = top.kids.getArrayItem(top.next++);
    if (!kid.isIndirect()) continue;
    if (auto fits = guard.check(kid); !fits) return std::unexpected(fits.error());
    if (!kid.isDictionary()) break;
    if (!is_page_tree_node(kid)) {
      ++pages;
    } else if (walked.insert(kid.getObjGen()).second) {
      if (auto pushed = push_kids(kid); !pushed) return std::unexpected(pushed.error());
    }
  }
  return pages;
}

}  // namespace

SourcePdfError SourcePdfError::too_many_pages(std::uint64_t limit) {
  return SourcePdfError(Kind::TooManyPages, fmt::format("the page tree lists more than {} pages", limit));
}

namespace {

// A reader looks for the header in the file's first 1024 bytes.
constexpr std::size_t kHeaderWindow = 1024;

// Parses `input` and converts what `options` ask for.
std::expected<Document, SourcePdfError> parse_with(const std::shared_ptr<InputSource>& input,
                                                   const ReadOptions& options) {
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processInputSource(input);
    if (options.max_pages) {
      auto pages = count_pages(qpdf, input, *options.max_pages);
      if (!pages) return std::unexpected(pages.error());
      if (*pages > *options.max_pages) return std::unexpected(SourcePdfError::too_many_pages(*options.max_pages));
    }
    // qpdf tries the empty password on its own and throws when the file needs another.
    return options.scope == ReadScope::PageBoxes ? convert_page_boxes(qpdf) : convert_document(qpdf);
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return std::unexpected(SourcePdfError::encrypted());
    return std::unexpected(SourcePdfError::parse(qpdf_message(e)));
  } catch (const std::exception& e) {
    return std::unexpected(SourcePdfError::parse(e.what()));
  }
}

}  // namespace

std::expected<Document, SourcePdfError> parse_document(std::string_view bytes, std::string_view description,
                                                       const ReadOptions& options) {
  // The buffer refers to the caller's bytes, which the parser only reads.
  Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
  return parse_with(std::make_shared<BufferInputSource>(std::string(description), &buffer), options);
}

std::expected<Document, SourcePdfError> parse_document_file(ScopedFd file, std::string_view description,
                                                            const ReadOptions& options) {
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
  auto source = std::make_shared<PreadInputSource>(std::move(file), std::string(description));
  return parse_with(source, options);
}

}  // namespace folv::pdf
