#include "folv/pdf/reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <exception>
#include <map>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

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
Document convert_document(QPDF& qpdf) {
  Document document;
  document.version = qpdf.getPDFVersion();
  const QPDFObjGen encryption = qpdf.getTrailer().getKey("/Encrypt").getObjGen();
  for (auto& [spelled, value] : qpdf.getTrailer().getDictAsMap()) {
    std::string_view key = std::string_view(spelled).substr(1);
    if (key == "Encrypt") continue;
    if (!is_cross_reference_key(key)) document.trailer.append_unique(key, convert(value, false));
  }
  for (const auto& [og, entry] : qpdf.getXRefTable()) {
    if (encryption.isIndirect() && og == encryption) continue;
    QPDFObjectHandle handle = qpdf.getObject(og);
    if (is_file_structure(handle)) continue;
    Object converted = convert(handle, true);
    // The parser's copy of a converted container goes at once, so that the document is
    // not held twice. Numbers stay: a stream read later may take its /Length from one.
    const bool container =
        converted.as_dictionary() != nullptr || converted.as_array() != nullptr || converted.as_stream() != nullptr;
    document.set(id_of(handle), std::move(converted));
    if (container) qpdf.replaceObject(og, QPDFObjectHandle::newNull());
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

}  // namespace

namespace {

// A reader looks for the header in the file's first 1024 bytes.
constexpr std::size_t kHeaderWindow = 1024;

// Runs `process` on a new parser and converts what it read.
template <class Process>
std::expected<Document, SourcePdfError> parse_with(Process process) {
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    process(qpdf);
    // qpdf tries the empty password on its own and throws when the file needs another.
    return convert_document(qpdf);
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return std::unexpected(SourcePdfError::encrypted());
    return std::unexpected(SourcePdfError::parse(qpdf_message(e)));
  } catch (const std::exception& e) {
    return std::unexpected(SourcePdfError::parse(e.what()));
  }
}

}  // namespace

std::expected<Document, SourcePdfError> parse_document(std::string_view bytes, std::string_view description) {
  return parse_with(
      [&](QPDF& qpdf) { qpdf.processMemoryFile(std::string(description).c_str(), bytes.data(), bytes.size()); });
}

std::expected<Document, SourcePdfError> parse_document_file(ScopedFd file, std::string_view description) {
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
  return parse_with([&](QPDF& qpdf) { qpdf.processInputSource(source); });
}

}  // namespace folv::pdf
