/*
 * Implements the PDF object model: dictionaries, streams and typed access to an object's value. A
 * dictionary is a sequence of entries searched from the front, which keeps insertion order except
 * after swap_remove. A stream shares its data between copies, and both ways of making one write
 * Length from the real size. Spooled data travels inside the deleter of the shared pointer, where
 * spooled() finds it again.
 */
#include "folv/pdf/object.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "folv/pdf/syntax.hpp"

namespace folv::pdf {

std::string to_string(ObjectId id) { return fmt::format("({}, {})", id.number, id.generation); }

// Goes through set, so a repeated key keeps its first position and takes its last value.
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const Entry& entry : entries) set(entry.key, entry.value);
}

// The pointer leads into the entries, so adding or removing an entry can leave it dangling.
const Object* Dictionary::get(std::string_view key) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& entry) { return entry.key == key; });
  return it == entries_.end() ? nullptr : &it->value;
}

Object* Dictionary::get(std::string_view key) { return const_cast<Object*>(std::as_const(*this).get(key)); }

void Dictionary::set(std::string_view key, Object value) {
  if (Object* present = get(key)) {
    *present = std::move(value);
  } else {
    entries_.push_back(Entry{std::string(key), std::move(value)});
  }
}

bool Dictionary::remove(std::string_view key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& entry) { return entry.key == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

// Skips the search that set makes, so the caller must know that the key is absent. With a
// duplicate, get and remove would reach only the first entry.
void Dictionary::append_unique(std::string_view key, Object value) {
  entries_.push_back(Entry{std::string(key), std::move(value)});
}

// Fills the gap with the last entry instead of shifting the rest: removing B from A, B, C, D
// leaves A, D, C. Use remove where order matters.
bool Dictionary::swap_remove(std::string_view key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& entry) { return entry.key == key; });
  if (it == entries_.end()) return false;
  // The last entry itself is just popped, which avoids moving it onto itself.
  if (std::next(it) != entries_.end()) *it = std::move(entries_.back());
  entries_.pop_back();
  return true;
}

// Order does not count. Equal sizes and a match in b for each entry of a are enough because keys
// are unique.
bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&b](const Dictionary::Entry& entry) {
    const Object* other = b.get(entry.key);
    return other != nullptr && *other == entry.value;
  });
}

Stream Stream::make(Dictionary dict, std::string data, bool compressed) {
  return make(std::move(dict), std::make_shared<const std::string>(std::move(data)), compressed);
}

// Replaces any Length the caller had set; null data counts as 0 bytes.
Stream Stream::make(Dictionary dict, std::shared_ptr<const std::string> data, bool compressed) {
  dict.set("Length", Object::integer(static_cast<std::int64_t>(data ? data->size() : 0)));
  return Stream{std::move(dict), std::move(data), compressed};
}

namespace {

// The owner of a spooled stream's empty data, which holds the run of the spool.
struct SpooledOwner {
  SpooledBytes bytes;
  // Frees nothing, since the pointer leads to a static string. The deleter exists for its member,
  // which lives as long as some copy of the stream shares the data.
  void operator()(const std::string*) const {}
};

const std::string& no_bytes() {
  static const std::string empty;
  return empty;
}

}  // namespace

Stream Stream::make_spooled(Dictionary dict, SpooledBytes bytes) {
  dict.set("Length", Object::integer(static_cast<std::int64_t>(bytes.size)));
  return Stream{std::move(dict), std::shared_ptr<const std::string>(&no_bytes(), SpooledOwner{std::move(bytes)}), true};
}

// Null for data held in memory, whose shared pointer has no deleter of this type.
const SpooledBytes* Stream::spooled() const {
  const SpooledOwner* owner = std::get_deleter<SpooledOwner>(data);
  return owner != nullptr ? &owner->bytes : nullptr;
}

bool operator==(const Stream& a, const Stream& b) {
  const SpooledBytes* a_run = a.spooled();
  const SpooledBytes* b_run = b.spooled();
  // Spooled streams must be told apart first: they all point to the same empty string, so the
  // comparison below would find their data equal.
  if (a_run != nullptr || b_run != nullptr) {
    return a_run != nullptr && b_run != nullptr && *a_run == *b_run && a.dict == b.dict;
  }
  return a.compressed == b.compressed && a.dict == b.dict && (a.data == b.data || a.bytes() == b.bytes());
}

std::optional<bool> Object::as_boolean() const {
  if (auto* value = std::get_if<bool>(&value_)) return *value;
  return std::nullopt;
}

// Converts nothing: a real such as 3.0 gives no value here, while as_number takes both kinds.
std::optional<std::int64_t> Object::as_integer() const {
  if (auto* value = std::get_if<std::int64_t>(&value_)) return *value;
  return std::nullopt;
}

std::optional<float> Object::as_real() const {
  if (auto* value = std::get_if<float>(&value_)) return *value;
  return std::nullopt;
}

std::optional<double> Object::as_number() const {
  if (auto* value = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*value);
  if (auto* value = std::get_if<float>(&value_)) return static_cast<double>(*value);
  return std::nullopt;
}

// The view borrows the object's own bytes and must not outlive them.
std::optional<std::string_view> Object::as_name() const {
  if (auto* value = std::get_if<Name>(&value_)) return std::string_view(value->bytes);
  return std::nullopt;
}

std::optional<ObjectId> Object::as_reference() const {
  if (auto* value = std::get_if<ObjectId>(&value_)) return *value;
  return std::nullopt;
}

// Indexed by the enumerator's value, so the names must stay in the order of ObjectKind.
std::string_view object_type_name(ObjectKind kind) {
  static constexpr std::string_view kNames[] = {
      "Null", "Boolean", "Integer", "Real", "Name", "String", "Array", "Dictionary", "Stream", "Reference",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

std::string to_pdf_syntax(const Object& object) {
  std::string out;
  syntax::append_object(out, object);
  return out;
}

}  // namespace folv::pdf
