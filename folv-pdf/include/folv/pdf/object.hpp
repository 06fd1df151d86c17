// The PDF object model: one value type for every kind of PDF object.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folv::pdf {

// The id of an indirect object. A reference is this id alone: it is not bound to
// any document and is resolved against whichever document the caller names.
struct ObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

// "(12, 0)", the form in which messages show an id.
std::string to_string(ObjectId id);

struct Null {
  friend bool operator==(Null, Null) = default;
};

struct Name {
  std::string bytes;

  friend bool operator==(const Name&, const Name&) = default;
};

enum class StringFormat : std::uint8_t { Literal, Hexadecimal };

// A string's bytes and the syntax it is written in. Equality looks at the bytes
// only: the two syntaxes spell the same value.
struct String {
  std::string bytes;
  StringFormat format = StringFormat::Literal;

  friend bool operator==(const String& a, const String& b) { return a.bytes == b.bytes; }
};

class Object;
using Array = std::vector<Object>;

// An insertion-ordered dictionary. Keys are name bytes without the slash and
// unique; `set` replaces a present key in place and appends a new one. Equality
// ignores the order of the keys.
class Dictionary {
 public:
  struct Entry;
  using const_iterator = std::vector<Entry>::const_iterator;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);

  const Object* get(std::string_view key) const;
  Object* get(std::string_view key);
  bool contains(std::string_view key) const { return get(key) != nullptr; }
  void set(std::string_view key, Object value);
  // Appends a key the dictionary does not hold, without looking for it: for readers whose
  // source already keeps its keys unique.
  void append_unique(std::string_view key, Object value);
  // Room for `count` keys in all, for a reader that knows how many come.
  void reserve(std::size_t count) { entries_.reserve(count); }
  bool remove(std::string_view key);
  // Removes the key by moving the last entry into its place: the other keys keep their
  // order, the last one takes the removed key's position.
  bool swap_remove(std::string_view key);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::vector<Entry> entries_;
};

class Spool;

// Bytes of a stream that lie in a spool file (folv/pdf/spool.hpp) instead of memory.
struct SpooledBytes {
  std::shared_ptr<const Spool> spool;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;

  friend bool operator==(const SpooledBytes&, const SpooledBytes&) = default;
};

// A stream: its dictionary and its bytes, stored as they are written to the file.
// The bytes are immutable and shared, so copying a stream never copies its data.
// `compressed` marks data that is already encoded: the writer puts it out
// unchanged instead of compressing it.
struct Stream {
  Dictionary dict;
  std::shared_ptr<const std::string> data;
  bool compressed = false;

  // A stream whose /Length is set to the byte count of `data`.
  static Stream make(Dictionary dict, std::string data, bool compressed = false);
  static Stream make(Dictionary dict, std::shared_ptr<const std::string> data, bool compressed);
  // A stream of encoded bytes that lie in a spool, its /Length set to their count. Its
  // `data` is empty, and the owner of that empty data holds the run, so that a stream
  // takes no more room for it; the serializer copies the bytes from the spool, and
  // nothing else reads them.
  static Stream make_spooled(Dictionary dict, SpooledBytes bytes);
  // The run of a stream made by make_spooled, none for the others.
  const SpooledBytes* spooled() const;

  std::string_view bytes() const { return data ? std::string_view(*data) : std::string_view(); }

  // Same dictionary, same bytes, same mark.
  friend bool operator==(const Stream& a, const Stream& b);
};

enum class ObjectKind : std::uint8_t {
  Null,
  Boolean,
  Integer,
  Real,
  Name,
  String,
  Array,
  Dictionary,
  Stream,
  Reference,
};

// One PDF object. Copies are deep (a stream's immutable bytes are shared).
class Object {
 public:
  // The alternatives in the order of ObjectKind.
  using Value = std::variant<Null, bool, std::int64_t, float, Name, String, Array, Dictionary, Stream, ObjectId>;

  Object() = default;
  Object(Null) {}
  Object(Name name) : value_(std::move(name)) {}
  Object(String string) : value_(std::move(string)) {}
  Object(Array array) : value_(std::move(array)) {}
  Object(Dictionary dict) : value_(std::move(dict)) {}
  Object(Stream stream) : value_(std::move(stream)) {}
  Object(ObjectId reference) : value_(reference) {}

  static Object boolean(bool value) { return Object(Value(std::in_place_index<1>, value)); }
  static Object integer(std::int64_t value) { return Object(Value(std::in_place_index<2>, value)); }
  static Object real(float value) { return Object(Value(std::in_place_index<3>, value)); }
  static Object name(std::string_view bytes) { return Object(Name{std::string(bytes)}); }
  static Object string(std::string_view bytes, StringFormat format = StringFormat::Literal) {
    return Object(String{std::string(bytes), format});
  }

  ObjectKind kind() const { return static_cast<ObjectKind>(value_.index()); }
  const Value& value() const { return value_; }
  Value& value() { return value_; }

  bool is_null() const { return kind() == ObjectKind::Null; }
  bool is_reference() const { return kind() == ObjectKind::Reference; }

  std::optional<bool> as_boolean() const;
  std::optional<std::int64_t> as_integer() const;
  std::optional<float> as_real() const;
  // An integer or a real as a 64-bit float.
  std::optional<double> as_number() const;
  // The name's bytes, without the slash.
  std::optional<std::string_view> as_name() const;
  std::optional<ObjectId> as_reference() const;
  const String* as_string() const { return std::get_if<String>(&value_); }
  const Array* as_array() const { return std::get_if<Array>(&value_); }
  Array* as_array() { return std::get_if<Array>(&value_); }
  const Dictionary* as_dictionary() const { return std::get_if<Dictionary>(&value_); }
  Dictionary* as_dictionary() { return std::get_if<Dictionary>(&value_); }
  const Stream* as_stream() const { return std::get_if<Stream>(&value_); }
  Stream* as_stream() { return std::get_if<Stream>(&value_); }

  friend bool operator==(const Object&, const Object&) = default;

 private:
  explicit Object(Value value) : value_(std::move(value)) {}

  Value value_;
};

struct Dictionary::Entry {
  std::string key;
  Object value;
};

// "Null", "Boolean", "Integer", "Real", "Name", "String", "Array", "Dictionary",
// "Stream", "Reference".
std::string_view object_type_name(ObjectKind kind);
inline std::string_view object_type_name(const Object& object) { return object_type_name(object.kind()); }

// The object in PDF syntax, for messages: "12 0 R", "[0 0 612 792]", "/Name";
// a stream shows its dictionary followed by "stream" and its byte count.
std::string to_pdf_syntax(const Object& object);

}  // namespace folv::pdf
