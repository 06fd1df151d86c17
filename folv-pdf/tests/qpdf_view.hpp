// Our reading of a file against qpdf's on the same bytes: each object the document gives
// against the one qpdf gives. Shared by the tests and the differential fuzz target.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "folv/pdf/document.hpp"

namespace folv::pdf::testing {

// One entry of a table: number, generation, type and offset (or object stream).
using XrefRow = std::tuple<int, int, int, qpdf_offset_t>;

// qpdf's table, ascending.
inline std::vector<XrefRow> qpdf_table(QPDF& qpdf) {
  std::vector<XrefRow> rows;
  for (const auto& [og, entry] : qpdf.getXRefTable()) {
    const int type = entry.getType();
    rows.emplace_back(og.getObj(), og.getGen(), type,
                      type == 1   ? entry.getOffset()
                      : type == 2 ? entry.getObjStreamNumber()
                                  : 0);
  }
  return rows;
}

inline bool is_file_structure(QPDFObjectHandle handle) {
  if (!handle.isStream()) return false;
  QPDFObjectHandle type = handle.getDict().getKey("/Type");
  return type.isName() && (type.getName() == "/XRef" || type.getName() == "/ObjStm");
}

bool same_object(const Object& ours, QPDFObjectHandle theirs, bool top_level, int depth = 0);

// Whether our `dict` holds the entries of qpdf's dictionary `theirs`, /Length left out
// when `but_length`.
inline bool same_dictionary(const Dictionary& dict, QPDFObjectHandle theirs, int depth, bool but_length) {
  std::size_t compared = 0;
  for (const auto& [key, value] : theirs.getDictAsMap()) {
    const std::string_view name = std::string_view(key).substr(1);
    if (but_length && name == "Length") continue;
    const Object* mine = dict.get(name);
    // A key whose value is null is as good as absent.
    if (value.isDirectNull()) {
      if (mine != nullptr && !mine->is_null()) return false;
      if (mine != nullptr) ++compared;
      continue;
    }
    if (mine == nullptr || !same_object(*mine, value, false, depth + 1)) return false;
    ++compared;
  }
  std::size_t held = 0;
  for (const auto& entry : dict) held += entry.value.is_null() || (but_length && entry.key == "Length") ? 0 : 1;
  return held <= compared;
}

// Whether our `ours` is qpdf's `theirs`; a value inside a container given by reference is
// compared by its number and generation.
inline bool same_object(const Object& ours, QPDFObjectHandle theirs, bool top_level, int depth) {
  if (depth > 200) return true;
  if (!top_level && theirs.isIndirect()) {
    const auto id = ours.as_reference();
    return id && static_cast<int>(id->number) == theirs.getObjectID() && id->generation == theirs.getGeneration();
  }
  switch (theirs.getTypeCode()) {
    case ot_null: return ours.is_null();
    case ot_boolean: return ours == Object::boolean(theirs.getBoolValue());
    case ot_integer: return ours.as_integer() == theirs.getIntValue();
    case ot_real: {
      // Ours holds a float.
      const auto value = ours.as_number();
      const double expected = theirs.getNumericValue();
      if (!std::isfinite(expected) || std::fabs(expected) > 1e30) return value.has_value();
      return value && std::fabs(*value - expected) <= 1e-4 * std::max(1.0, std::fabs(expected));
    }
    case ot_name: return ours.as_name() == std::string_view(theirs.getName()).substr(1);
    case ot_string: {
      const String* text = ours.as_string();
      return text != nullptr && text->bytes == theirs.getStringValue();
    }
    case ot_array: {
      const Array* array = ours.as_array();
      if (array == nullptr || array->size() != static_cast<std::size_t>(theirs.getArrayNItems())) return false;
      std::size_t i = 0;
      for (auto item : theirs.aitems()) {
        if (!same_object((*array)[i++], item, false, depth + 1)) return false;
      }
      return true;
    }
    case ot_dictionary: {
      const Dictionary* dict = ours.as_dictionary();
      return dict != nullptr && same_dictionary(*dict, theirs, depth, false);
    }
    case ot_stream: {
      // The stream's /Length is its data's, which is compared instead.
      const Stream* stream = ours.as_stream();
      if (stream == nullptr || !same_dictionary(stream->dict, theirs.getDict(), depth, true)) return false;
      const std::shared_ptr<Buffer> raw = theirs.getRawStreamData();
      return stream->bytes() == std::string_view(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    }
    default: return true;
  }
}

// Whether `handle` is a stream whose /Length names a stream: one ours reads to its
// "endstream" on its own terms.
inline bool length_names_stream(QPDFObjectHandle handle) {
  if (!handle.isStream()) return false;
  QPDFObjectHandle length = handle.getDict().getKey("/Length");
  return length.isIndirect() && length.isStream();
}

// Whether the object stream of `entry` holds `number` more than once: qpdf reads its last
// copy, ours the one the entry's index names.
inline bool held_twice(QPDF& qpdf, const QPDFXRefEntry& entry, int number) {
  if (entry.getType() != 2) return false;
  QPDFObjectHandle stream = qpdf.getObject(entry.getObjStreamNumber(), 0);
  if (!stream.isStream() || !stream.getDict().getKey("/N").isInteger()) return false;
  const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
  std::istringstream header(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
  int copies = 0;
  for (long long i = 0, n = stream.getDict().getKey("/N").getIntValue(); i < n; ++i) {
    long long object = 0, offset = 0;
    if (!(header >> object >> offset)) break;
    copies += object == number;
  }
  return copies > 1;
}

// The first object of qpdf's table, up to `most` of them, that `document` reads otherwise,
// as both readings' text; empty when they agree. File structure, an object `document`
// cannot read, one qpdf reads as null or whose /Length names a stream (which ours reads
// to its "endstream"), and one its object stream holds twice are passed over, and so is
// all that qpdf reads once it warns.
inline std::string first_difference(const Document& document, QPDF& qpdf, std::size_t most) {
  std::size_t compared = 0;
  for (const auto& [og, entry] : qpdf.getXRefTable()) {
    if (++compared > most) break;
    const ObjectId id{static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())};
    QPDFObjectHandle handle = qpdf.getObject(og);
    handle.getTypeCode();
    // Once qpdf repairs what it reads, which object it gives depends on what it read
    // before (it may have rebuilt its table in between): the readings are compared no
    // further.
    if (qpdf.anyWarnings()) break;
    if (is_file_structure(handle) || handle.isNull() || length_names_stream(handle)) continue;
    if (held_twice(qpdf, entry, og.getObj())) continue;
    auto ours = document.get(id);
    if (!ours) continue;
    if (!same_object(**ours, handle, true)) {
      return "object " + to_string(id) + ": ours " + to_pdf_syntax(**ours) + " | qpdf's " + handle.unparse();
    }
  }
  return {};
}

}  // namespace folv::pdf::testing
