// The record engine: a record or enumeration declares its shape once, and gets from it
// the compact text writer, the value-tree converter, the reader (object and array
// forms) with the system's error texts, and its debug form.
//
//   struct Size { double w = 0; double h = 0; };
//   template <> struct folv::core::Record<Size> {
//     static constexpr std::string_view name = "Size";
//     static constexpr auto fields = rec::List{rec::required("w", &Size::w),
//                                               rec::required("h", &Size::h)};
//   };
//
// A field with a default takes it from the record's default member initialiser, so the
// reader starts from a value-initialised record.
//
// A case left out does not compile: every member of the record has its field (or is named
// in the record's `left_out`), every enumerator of a plain enumeration and every
// alternative of an enumeration held as a std::variant has its row.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/json.hpp"

namespace folv::core {

// A reader's failure: one text, no position and no path.
struct ReadError {
  std::string text;
  const std::string& message() const { return text; }
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// How a value is being read. Values inside the fields of a variant of an internally
// tagged enumeration are read from that variant's buffered content, which words a
// surplus array element differently.
struct ReadContext {
  bool buffered = false;
};

// Specialise with `name` and `fields` to declare a record.
template <class T>
struct Record;

// Specialise with `name`, `shape` and `variants` (and `tag` for internally tagged
// enumerations) to declare an enumeration.
template <class T>
struct Enum;

enum class EnumShape { Plain, External, Internal };

// Names of what a reader expected and what it found, and the error texts built from them.
namespace read_error {

std::string found(const Json& value);
ReadError invalid_type(std::string_view found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError invalid_length(std::size_t length, std::string_view expected);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError unknown_variant(std::string_view name, const std::vector<std::string_view>& variants);
// "struct {} with {} elements", "with 1 element" for one field.
std::string counted(std::string_view what, std::size_t fields);
// "{} elements in sequence", "1 element in sequence" for one.
std::string in_sequence(std::size_t count);

}  // namespace read_error

namespace rec {

enum class Presence {
  Required,           // present in the object form, an element in the array form
  Optional,           // absent is none; the array form still needs its element (null)
  Defaulted,          // absent is the default; may be left off the end of an array
  OptionalDefaulted,  // absent is none; may be left off the end of an array
};

constexpr bool may_be_absent_from_array(Presence presence) {
  return presence == Presence::Defaulted || presence == Presence::OptionalDefaulted;
}

template <class T, class M>
struct Field {
  using Class = T;  // the class that declares the member
  std::string_view key;
  M T::*member;
  Presence presence;

  bool may_be_absent_from_array() const { return rec::may_be_absent_from_array(presence); }
};

template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
  return {key, member, Presence::Required};
}
template <class T, class M>
constexpr Field<T, std::optional<M>> optional(std::string_view key, std::optional<M> T::*member) {
  return {key, member, Presence::Optional};
}
template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
  return {key, member, Presence::Defaulted};
}
template <class T, class M>
constexpr Field<T, std::optional<M>> optional_defaulted(std::string_view key, std::optional<M> T::*member) {
  return {key, member, Presence::OptionalDefaulted};
}

// A variant of a plain enumeration (a C++ enum value).
template <class E>
struct Value {
  std::string_view name;
  E value;
};
template <class E>
constexpr Value<E> value(std::string_view name, E e) {
  return {name, e};
}

enum class AltKind { Unit, Newtype, Struct };

// A variant of an enumeration held as a std::variant: the alternative type, its name (as
// debug forms and counted names show it) and its tag in JSON (the name unless given).
// A unit alternative is an empty struct; a struct alternative is declared as a Record; a
// newtype alternative holds one member that carries its value.
template <class A, AltKind K, class M = void>
struct Alt {
  using type = A;
  static constexpr AltKind kind = K;
  std::string_view name;
  std::string_view tag;
  M A::*member = nullptr;  // newtype only
};
template <class A>
struct Alt<A, AltKind::Unit, void> {
  using type = A;
  static constexpr AltKind kind = AltKind::Unit;
  std::string_view name;
  std::string_view tag;
};
template <class A>
struct Alt<A, AltKind::Struct, void> {
  using type = A;
  static constexpr AltKind kind = AltKind::Struct;
  std::string_view name;
  std::string_view tag;
};

template <class A>
constexpr Alt<A, AltKind::Unit> unit(std::string_view name, std::string_view tag = {}) {
  return {name, tag.empty() ? name : tag};
}
template <class A>
constexpr Alt<A, AltKind::Struct> fields(std::string_view name, std::string_view tag = {}) {
  return {name, tag.empty() ? name : tag};
}
template <class A, class M>
constexpr Alt<A, AltKind::Newtype, M> newtype(std::string_view name, M A::*member, std::string_view tag = {}) {
  return {name, tag.empty() ? name : tag, member};
}

// The fields of a record or the variants of an enumeration, in declaration order:
// `static constexpr auto fields = rec::List{rec::required(...), ...};`. A plain aggregate
// rather than a std::tuple, whose constructor overloads cost seconds per file that
// declares a hundred records.
template <std::size_t I, class T>
struct ListSlot {
  T item;
};
template <class Indices, class... T>
struct ListBase;
template <std::size_t... I, class... T>
struct ListBase<std::index_sequence<I...>, T...> : ListSlot<I, T>... {};
template <class... T>
struct List : ListBase<std::index_sequence_for<T...>, T...> {
  static constexpr std::size_t size = sizeof...(T);
};
template <class... T>
List(T...) -> List<T...>;

// Calls f with every item of the list.
template <class F, std::size_t... I, class... T>
constexpr decltype(auto) apply(F&& f, const ListBase<std::index_sequence<I...>, T...>& list) {
  return f(static_cast<const ListSlot<I, T>&>(list).item...);
}

// The item at position I.
template <std::size_t I, class T>
constexpr const T& get(const ListSlot<I, T>& slot) {
  return slot.item;
}

}  // namespace rec

template <class T>
struct Codec;

// ---- Public operations -----------------------------------------------------------------

template <class T>
void write_text(std::string& out, const T& value) {
  Codec<T>::write(out, value);
}

template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  write_text(out, value);
  return out;
}

// The two-space indented text, keys in declaration order.
template <class T>
std::string to_json_text_pretty(const T& value) {
  return indent_json(to_json_text(value));
}

// The value tree of a record: the tree its text parses to.
template <class T>
Json to_json_value(const T& value) {
  return *parse_json(to_json_text(value));
}

template <class T>
ReadResult<T> read_json(const Json& value, ReadContext context = {}) {
  return Codec<T>::read(value, context);
}

// The debug form: "NUp { cols: 2, rows: 1 }", "Some(3.0)", "[1, 2]".
template <class T>
void write_debug(std::string& out, const T& value) {
  Codec<T>::debug(out, value);
}
template <class T>
std::string debug_text(const T& value) {
  std::string out;
  write_debug(out, value);
  return out;
}

// A record's codec is instantiated once, in its header's source, and declared extern in
// its header, so the many files that include the header call the one copy instead of
// instantiating the engine again. Both are written inside namespace folv::core.
#define FOLV_CODEC_EXTERN(T)                                            \
  extern template void write_text<T>(std::string&, const T&);           \
  extern template ReadResult<T> read_json<T>(const Json&, ReadContext); \
  extern template void write_debug<T>(std::string&, const T&)
#define FOLV_CODEC_INSTANTIATE(T)                                \
  template void write_text<T>(std::string&, const T&);           \
  template ReadResult<T> read_json<T>(const Json&, ReadContext); \
  template void write_debug<T>(std::string&, const T&)

// ---- Scalars ---------------------------------------------------------------------------

namespace detail {
void write_float(std::string& out, double value);
void write_float(std::string& out, float value);
void debug_float(std::string& out, double value);
void debug_float(std::string& out, float value);
void write_unsigned(std::string& out, std::uint64_t value);
void write_signed(std::string& out, std::int64_t value);
void debug_string(std::string& out, std::string_view value);
}  // namespace detail

template <>
struct Codec<bool> {
  static void write(std::string& out, bool v) { out += v ? "true" : "false"; }
  static void debug(std::string& out, bool v) { write(out, v); }
  static ReadResult<bool> read(const Json& v, ReadContext) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(read_error::invalid_type(read_error::found(v), "a boolean"));
  }
};

template <class F>
  requires std::is_floating_point_v<F>
struct Codec<F> {
  static constexpr std::string_view expected = sizeof(F) == 4 ? "f32" : "f64";
  static void write(std::string& out, F v) { detail::write_float(out, v); }
  static void debug(std::string& out, F v) { detail::debug_float(out, v); }
  static ReadResult<F> read(const Json& v, ReadContext) {
    switch (v.type()) {
      case Json::value_t::number_unsigned: return static_cast<F>(v.get<std::uint64_t>());
      case Json::value_t::number_integer: return static_cast<F>(v.get<std::int64_t>());
      case Json::value_t::number_float: return static_cast<F>(v.get<double>());
      default: return std::unexpected(read_error::invalid_type(read_error::found(v), expected));
    }
  }
};

namespace detail {
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else return "i64";
}
}  // namespace detail

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> {
  static constexpr std::string_view expected = detail::integer_name<I>();
  static void write(std::string& out, I v) {
    if constexpr (std::is_signed_v<I>) detail::write_signed(out, v);
    else detail::write_unsigned(out, v);
  }
  static void debug(std::string& out, I v) { write(out, v); }
  static ReadResult<I> read(const Json& v, ReadContext) {
    using L = std::numeric_limits<I>;
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(L::max())) return static_cast<I>(n);
    } else if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (n >= static_cast<std::int64_t>(L::min()) &&
          (n < 0 || static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(L::max())))
        return static_cast<I>(n);
    } else {
      return std::unexpected(read_error::invalid_type(read_error::found(v), expected));
    }
    return std::unexpected(read_error::invalid_value(read_error::found(v), expected));
  }
};

template <>
struct Codec<std::string> {
  static void write(std::string& out, const std::string& v) { append_json_string(out, v); }
  static void debug(std::string& out, const std::string& v) { detail::debug_string(out, v); }
  static ReadResult<std::string> read(const Json& v, ReadContext) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected(read_error::invalid_type(read_error::found(v), "a string"));
  }
};

// Identifiers travel as their 26-character text.
template <>
struct Codec<Ulid> {
  static void write(std::string& out, const Ulid& v) { append_json_string(out, v.to_string()); }
  static void debug(std::string& out, const Ulid& v) { out += v.to_string(); }
  static ReadResult<Ulid> read(const Json& v, ReadContext) {
    if (!v.is_string()) return std::unexpected(read_error::invalid_type(read_error::found(v), "a string"));
    auto id = Ulid::parse(v.get_ref<const std::string&>());
    if (!id) return std::unexpected(ReadError{id.error().message()});
    return *id;
  }
};

// UUIDs are written in the hyphenated lower-case form and read from any standard form.
template <>
struct Codec<Uuid> {
  static void write(std::string& out, const Uuid& v) { append_json_string(out, v.to_string()); }
  static void debug(std::string& out, const Uuid& v) { out += v.to_string(); }
  static ReadResult<Uuid> read(const Json& v, ReadContext) {
    if (!v.is_string())
      return std::unexpected(read_error::invalid_type(read_error::found(v), "a formatted UUID string"));
    auto id = Uuid::parse(v.get_ref<const std::string&>());
    if (!id) return std::unexpected(ReadError{"UUID parsing failed: " + id.error().message()});
    return *id;
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) write_text(out, *v);
    else out += "null";
  }
  static void debug(std::string& out, const std::optional<T>& v) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    write_debug(out, *v);
    out += ')';
  }
  static ReadResult<std::optional<T>> read(const Json& v, ReadContext c) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = read_json<T>(v, c);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>{std::move(*inner)};
  }
};

inline constexpr std::size_t kMaxReservedListBytes = std::size_t{1} << 20;

template <class T>
struct Codec<std::vector<T>> {
  static void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      write_text(out, v[i]);
    }
    out += ']';
  }
  static void debug(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      write_debug(out, v[i]);
    }
    out += ']';
  }
  static ReadResult<std::vector<T>> read(const Json& v, ReadContext c) {
    if (!v.is_array()) return std::unexpected(read_error::invalid_type(read_error::found(v), "a sequence"));
    std::vector<T> out;
    // The length is the input's claim: room for at most 1 MiB of elements is reserved
    // ahead, and the list grows past it as elements are read.
    out.reserve(std::min(v.size(), std::max<std::size_t>(1, kMaxReservedListBytes / sizeof(T))));
    for (const auto& element : v) {
      auto item = read_json<T>(element, c);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// ---- Records ---------------------------------------------------------------------------

namespace detail {

// Converts to the type of any member: an aggregate takes as many of these as it has
// members (its bases first), which counts the members without naming them. A C array
// member would count once an element.
struct AnyMember {
  template <class M>
  operator M() const;
};
template <class T, std::size_t... I>
constexpr bool takes_initialisers(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyMember{})...}; };
}
template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (takes_initialisers<T>(std::make_index_sequence<N + 1>{})) return member_count<T, N + 1>();
  else return N;
}

// The members a record's fields stand for: the record's own, or those of the aggregate
// base that holds them in a record declaring its own constructors, less those its
// `left_out` names (`static constexpr auto left_out = rec::List{&T::cache};`).
template <class T>
constexpr std::size_t members_with_fields() {
  using Class = typename std::remove_cvref_t<decltype(rec::get<0>(Record<T>::fields))>::Class;
  static_assert(std::is_aggregate_v<Class>, "a record's members are those of an aggregate, so that they are counted");
  constexpr std::size_t left_out = [] {
    if constexpr (requires { Record<T>::left_out; }) return std::remove_cvref_t<decltype(Record<T>::left_out)>::size;
    else return std::size_t{0};
  }();
  return member_count<Class>() - left_out;
}

// Never defined: the check below takes the addresses of its members, which tell the
// members' declaration order, without an object being made.
template <class C>
extern const C member_probe;

// Whether the fields of T name distinct members in their declaration order, none of them
// one its `left_out` names: with as many fields as members, each member once. A field that
// names its neighbour's member, or two fields swapped, so fails to build.
template <class T>
consteval bool fields_follow_the_members() {
  using Class = typename std::remove_cvref_t<decltype(rec::get<0>(Record<T>::fields))>::Class;
  const Class& probe = member_probe<Class>;
  const auto at = rec::apply(
      [&](const auto&... field) {
        return std::array<const void*, sizeof...(field)>{static_cast<const void*>(&(probe.*field.member))...};
      },
      Record<T>::fields);
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (!(at[i - 1] < at[i])) return false;
  }
  if constexpr (requires { Record<T>::left_out; }) {
    const auto left_out = rec::apply(
        [&](const auto... member) {
          return std::array<const void*, sizeof...(member)>{static_cast<const void*>(&(probe.*member))...};
        },
        Record<T>::left_out);
    for (std::size_t i = 0; i < left_out.size(); ++i) {
      if (std::find(at.begin(), at.end(), left_out[i]) != at.end()) return false;
      if (std::find(left_out.begin() + i + 1, left_out.end(), left_out[i]) != left_out.end()) return false;
    }
  }
  return true;
}

template <class T>
constexpr std::size_t field_count() {
  using Class = typename std::remove_cvref_t<decltype(rec::get<0>(Record<T>::fields))>::Class;
  constexpr std::size_t fields = std::remove_cvref_t<decltype(Record<T>::fields)>::size;
  static_assert(members_with_fields<T>() == fields, "every member of a record has an entry in its Record<> fields");
  static_assert(fields_follow_the_members<T>(),
                "a record's Record<> fields name each of its members once, in the order they are declared");
  // A record that derives from the aggregate holding its members (to declare its copies
  // and moves) holds none of its own: a standard-layout class keeps every member in one
  // class of its bases and itself.
  static_assert(std::is_same_v<T, Class> || (std::is_standard_layout_v<Class> && std::is_standard_layout_v<T>),
                "a record holds only the members of the aggregate its Record<> fields name: one declared beside them "
                "would never be written or read");
  return fields;
}

// Calls f(field, index) for each declared field of T in declaration order, stopping
// when f returns false.
template <class T, class F>
bool each_field(F&& f) {
  return rec::apply(
      [&](const auto&... field) {
        std::size_t index = 0;
        return (f(field, index++) && ...);
      },
      Record<T>::fields);
}

// The loops over a record's fields are compiled once, in record.cpp, over tables of the
// record's fields that hold, for each field, a small function handling its value within
// the record passed untyped. A record's codec so adds one small function a field and
// operation, where one body inlining every field's reader or writer would cost the
// optimiser time that grows far faster than the fields, in every file compiling it.
struct FieldReader {
  std::string_view key;
  rec::Presence presence;
  // Reads the field's value into the record, which keeps its value on failure.
  std::optional<ReadError> (*read)(const Json& value, void* record, ReadContext c);

  bool may_be_absent_from_array() const { return rec::may_be_absent_from_array(presence); }
};
struct FieldWriter {
  std::string_view key;
  // Appends the field's value of the record: its text, or its debug form.
  void (*write)(std::string& out, const void* record);
};

void write_fields(std::string& out, const void* record, std::span<const FieldWriter> fields, bool& first);
void debug_fields(std::string& out, std::string_view name, const void* record, std::span<const FieldWriter> fields);
// `present` has an element for each field, all false.
std::expected<void, ReadError> read_object_fields(const Json& object, void* record,
                                                  std::span<const FieldReader> fields, std::span<bool> present,
                                                  ReadContext c, std::string_view skip);
std::expected<void, ReadError> read_array_fields(const Json& array, std::size_t first, void* record,
                                                 std::span<const FieldReader> fields, std::string_view counted,
                                                 ReadContext c);

template <class T, std::size_t I>
struct FieldOps {
  static constexpr const auto& field = rec::get<I>(Record<T>::fields);
  using M = std::remove_cvref_t<decltype(std::declval<T&>().*(field.member))>;

  static std::optional<ReadError> read(const Json& value, void* record, ReadContext c) {
    auto r = read_json<M>(value, c);
    if (!r) return std::move(r.error());
    static_cast<T*>(record)->*(field.member) = std::move(*r);
    return std::nullopt;
  }
  static void write(std::string& out, const void* record) {
    write_text(out, static_cast<const T*>(record)->*(field.member));
  }
  static void debug(std::string& out, const void* record) {
    write_debug(out, static_cast<const T*>(record)->*(field.member));
  }
};

template <class T, std::size_t... I>
constexpr std::array<FieldReader, sizeof...(I)> make_field_readers(std::index_sequence<I...>) {
  return {FieldReader{FieldOps<T, I>::field.key, FieldOps<T, I>::field.presence, &FieldOps<T, I>::read}...};
}
template <class T, std::size_t... I>
constexpr std::array<FieldWriter, sizeof...(I)> make_field_writers(std::index_sequence<I...>) {
  return {FieldWriter{FieldOps<T, I>::field.key, &FieldOps<T, I>::write}...};
}
template <class T, std::size_t... I>
constexpr std::array<FieldWriter, sizeof...(I)> make_field_debuggers(std::index_sequence<I...>) {
  return {FieldWriter{FieldOps<T, I>::field.key, &FieldOps<T, I>::debug}...};
}
template <class T>
inline constexpr auto field_readers = make_field_readers<T>(std::make_index_sequence<field_count<T>()>{});
template <class T>
inline constexpr auto field_writers = make_field_writers<T>(std::make_index_sequence<field_count<T>()>{});
template <class T>
inline constexpr auto field_debuggers = make_field_debuggers<T>(std::make_index_sequence<field_count<T>()>{});

template <class T>
void write_fields(std::string& out, const T& value, bool& first) {
  write_fields(out, &value, field_writers<T>, first);
}

template <class T>
void debug_fields(std::string& out, std::string_view name, const T& value) {
  debug_fields(out, name, &value, field_debuggers<T>);
}

// Reads the fields of T from an object, in the object's key order; a key that names no
// field is passed over. Fields not present keep the value they already have.
// `skip` is a key that belongs to the enclosing value (the tag of an internally tagged
// enumeration).
template <class T>
std::expected<void, ReadError> read_object_fields(const Json& object, T& out, ReadContext c,
                                                  std::string_view skip = {}) {
  std::array<bool, field_count<T>()> present{};
  return read_object_fields(object, &out, field_readers<T>, present, c, skip);
}

// Reads the fields of T from consecutive elements of an array starting at `first`.
// `counted` names the record for a missing element.
template <class T>
std::expected<void, ReadError> read_array_fields(const Json& array, std::size_t first, T& out, std::string_view counted,
                                                 ReadContext c) {
  return read_array_fields(array, first, &out, field_readers<T>, counted, c);
}

}  // namespace detail

template <class T>
  requires requires { Record<T>::fields; }
struct Codec<T> {
  static void write(std::string& out, const T& value) {
    out += '{';
    bool first = true;
    detail::write_fields(out, value, first);
    out += '}';
  }
  static void debug(std::string& out, const T& value) { detail::debug_fields(out, Record<T>::name, value); }
  static ReadResult<T> read(const Json& v, ReadContext c) {
    T out{};
    std::expected<void, ReadError> r;
    if (v.is_object()) {
      r = detail::read_object_fields(v, out, c);
    } else if (v.is_array()) {
      r = detail::read_array_fields(v, 0, out, read_error::counted(fmt_struct(), detail::field_count<T>()), c);
    } else {
      return std::unexpected(read_error::invalid_type(read_error::found(v), fmt_struct()));
    }
    if (!r) return std::unexpected(std::move(r.error()));
    return out;
  }

 private:
  static std::string fmt_struct() { return "struct " + std::string(Record<T>::name); }
};

// ---- Plain enumerations (C++ enums) ----------------------------------------------------

namespace detail {

template <class E>
std::vector<std::string_view> variant_names() {
  std::vector<std::string_view> names;
  if constexpr (std::is_enum_v<E>) {
    for (const auto& v : Enum<E>::variants) names.push_back(v.name);
  } else {
    rec::apply([&](const auto&... alt) { (names.push_back(alt.tag), ...); }, Enum<E>::variants);
  }
  return names;
}

// Splits an externally tagged value into its variant name and its data (null when the
// value is a bare name), or fails with the shape errors of those enumerations.
struct TaggedValue {
  std::string_view name;
  const Json* data;  // nullptr for a bare name
};
std::expected<TaggedValue, ReadError> external_tag(const Json& v);

// Whether the data of a variant without data is acceptable: none, null, or (in buffered
// content, which reads an empty map as a unit) an empty object.
inline bool is_unit_data(const Json* data, ReadContext c) {
  return !data || data->is_null() || (c.buffered && data->is_object() && data->empty());
}

// Whether V is one of E's enumerators: GCC and Clang write a value that names none as a
// cast, "(folv::core::Duplex)2", where they write this function's template arguments.
template <class E, E V>
constexpr bool is_enumerator() {
  std::string_view signature = __PRETTY_FUNCTION__;
  std::size_t at = signature.rfind("V = ");
  return at != std::string_view::npos && signature[at + 4] != '(';
}

template <class E, E V>
constexpr bool has_row() {
  for (const auto& variant : Enum<E>::variants)
    if (variant.value == V) return true;
  return false;
}

// Fails to compile for an enumerator without its row; the compiler's note names V.
template <class E, E V>
constexpr bool enumerator_listed() {
  static_assert(!is_enumerator<E, V>() || has_row<E, V>(), "every enumerator has a row in its Enum<> variants");
  return true;
}

// The model's enumerators count up from 0, so a table of n rows that leaves one out leaves
// out one of 0..n: those are the values probed.
template <class E, std::size_t... I>
constexpr bool lists_each_enumerator(std::index_sequence<I...>) {
  return (enumerator_listed<E, static_cast<E>(I)>() && ...);
}

}  // namespace detail

template <class E>
  requires(std::is_enum_v<E>&& requires { Enum<E>::variants; })
struct Codec<E> {
  static_assert(detail::lists_each_enumerator<E>(std::make_index_sequence<Enum<E>::variants.size() + 1>{}));

  static std::string_view name_of(E e) {
    for (const auto& v : Enum<E>::variants)
      if (v.value == e) return v.name;
    return {};
  }
  static void write(std::string& out, E e) { append_json_string(out, name_of(e)); }
  static void debug(std::string& out, E e) { out += name_of(e); }
  static ReadResult<E> read(const Json& v, ReadContext c) {
    auto tagged = detail::external_tag(v);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    for (const auto& variant : Enum<E>::variants) {
      if (variant.name != tagged->name) continue;
      if (!detail::is_unit_data(tagged->data, c))
        return std::unexpected(read_error::invalid_type(read_error::found(*tagged->data), "unit"));
      return variant.value;
    }
    return std::unexpected(read_error::unknown_variant(tagged->name, detail::variant_names<E>()));
  }
};

// ---- Enumerations with data (std::variant) ---------------------------------------------

namespace detail {

template <class V, class F>
bool each_alt(F&& f) {
  return rec::apply(
      [&](const auto&... alt) {
        std::size_t index = 0;
        return (f(alt, index++) && ...);
      },
      Enum<V>::variants);
}

// Whether the enumeration's table names the variant's alternative I.
template <class V, std::size_t I>
constexpr bool lists_alternative() {
  return rec::apply(
      [](const auto&... alt) {
        return (std::is_same_v<typename std::remove_cvref_t<decltype(alt)>::type, std::variant_alternative_t<I, V>> ||
                ...);
      },
      Enum<V>::variants);
}
template <class V, std::size_t... I>
constexpr bool lists_each_alternative(std::index_sequence<I...>) {
  return (lists_alternative<V, I>() && ...);
}

template <class Alt, class V>
void debug_alt(std::string& out, const Alt& alt, const V& held) {
  using A = typename Alt::type;
  const A& a = std::get<A>(held);
  if constexpr (Alt::kind == rec::AltKind::Unit) {
    out += alt.name;
  } else if constexpr (Alt::kind == rec::AltKind::Newtype) {
    out += alt.name;
    out += '(';
    write_debug(out, a.*(alt.member));
    out += ')';
  } else {
    debug_fields(out, alt.name, a);
  }
}

template <class V>
std::string struct_variant_name(std::string_view alt) {
  return "struct variant " + std::string(Enum<V>::name) + "::" + std::string(alt);
}

}  // namespace detail

template <class V>
  requires(!std::is_enum_v<V> && requires { Enum<V>::variants; })
struct Codec<V> {
  static constexpr EnumShape shape = Enum<V>::shape;
  static_assert(std::remove_cvref_t<decltype(Enum<V>::variants)>::size == std::variant_size_v<V> &&
                    detail::lists_each_alternative<V>(std::make_index_sequence<std::variant_size_v<V>>{}),
                "every alternative of the variant has a row in its Enum<> variants");

  static void write(std::string& out, const V& value) {
    detail::each_alt<V>([&](const auto& alt, std::size_t) {
      using Alt = std::remove_cvref_t<decltype(alt)>;
      using A = typename Alt::type;
      if (!std::holds_alternative<A>(value)) return true;
      const A& a = std::get<A>(value);
      if constexpr (shape == EnumShape::Internal) {
        out += '{';
        append_json_string(out, Enum<V>::tag);
        out += ':';
        append_json_string(out, alt.tag);
        if constexpr (Alt::kind == rec::AltKind::Struct) {
          bool first = false;
          detail::write_fields(out, a, first);
        }
        out += '}';
      } else if constexpr (Alt::kind == rec::AltKind::Unit) {
        append_json_string(out, alt.tag);
      } else {
        out += '{';
        append_json_string(out, alt.tag);
        out += ':';
        if constexpr (Alt::kind == rec::AltKind::Newtype) {
          write_text(out, a.*(alt.member));
        } else {
          out += '{';
          bool first = true;
          detail::write_fields(out, a, first);
          out += '}';
        }
        out += '}';
      }
      return false;
    });
  }

  static void debug(std::string& out, const V& value) {
    detail::each_alt<V>([&](const auto& alt, std::size_t) {
      using A = typename std::remove_cvref_t<decltype(alt)>::type;
      if (!std::holds_alternative<A>(value)) return true;
      detail::debug_alt(out, alt, value);
      return false;
    });
  }

  static ReadResult<V> read(const Json& v, ReadContext c) {
    if constexpr (shape == EnumShape::Internal) return read_internal(v, c);
    else return read_external(v, c);
  }

 private:
  static ReadError unknown(std::string_view name) {
    return read_error::unknown_variant(name, detail::variant_names<V>());
  }

  static ReadResult<V> read_external(const Json& v, ReadContext c) {
    auto tagged = detail::external_tag(v);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    std::optional<ReadResult<V>> result;
    detail::each_alt<V>([&](const auto& alt, std::size_t) {
      if (alt.tag != tagged->name) return true;
      result = read_external_alt(alt, tagged->data, c);
      return false;
    });
    if (!result) return std::unexpected(unknown(tagged->name));
    return std::move(*result);
  }

  template <class Alt>
  static ReadResult<V> read_external_alt(const Alt& alt, const Json* data, ReadContext c) {
    using A = typename Alt::type;
    A a{};
    if constexpr (Alt::kind == rec::AltKind::Unit) {
      if (!detail::is_unit_data(data, c))
        return std::unexpected(read_error::invalid_type(read_error::found(*data), "unit"));
    } else if constexpr (Alt::kind == rec::AltKind::Newtype) {
      if (!data) return std::unexpected(read_error::invalid_type("unit variant", "newtype variant"));
      using M = std::remove_cvref_t<decltype(a.*(alt.member))>;
      auto r = read_json<M>(*data, c);
      if (!r) return std::unexpected(std::move(r.error()));
      a.*(alt.member) = std::move(*r);
    } else {
      if (!data) return std::unexpected(read_error::invalid_type("unit variant", "struct variant"));
      if (!data->is_object())
        return std::unexpected(read_error::invalid_type(read_error::found(*data), "struct variant"));
      auto r = detail::read_object_fields(*data, a, c);
      if (!r) return std::unexpected(std::move(r.error()));
    }
    return V{std::move(a)};
  }

  static ReadResult<V> read_internal(const Json& v, ReadContext) {
    ReadContext content{.buffered = true};
    if (v.is_object()) {
      auto tag = v.find(std::string(Enum<V>::tag));
      if (tag == v.end()) return std::unexpected(read_error::missing_field(Enum<V>::tag));
      if (!tag->is_string())
        return std::unexpected(read_error::invalid_type(read_error::found(*tag), "variant identifier"));
      const auto& name = tag->get_ref<const std::string&>();
      std::optional<ReadResult<V>> result;
      detail::each_alt<V>([&](const auto& alt, std::size_t) {
        using Alt = std::remove_cvref_t<decltype(alt)>;
        if (alt.tag != name) return true;
        typename Alt::type a{};
        if constexpr (Alt::kind == rec::AltKind::Struct) {
          auto r = detail::read_object_fields(v, a, content, Enum<V>::tag);
          if (!r) {
            result = std::unexpected(std::move(r.error()));
            return false;
          }
        }
        result = V{std::move(a)};
        return false;
      });
      if (!result) return std::unexpected(unknown(name));
      return std::move(*result);
    }
    if (v.is_array()) {
      if (v.empty()) return std::unexpected(read_error::missing_field(Enum<V>::tag));
      const Json& tag = v[0];
      if (!tag.is_string())
        return std::unexpected(read_error::invalid_type(read_error::found(tag), "variant identifier"));
      const auto& name = tag.get_ref<const std::string&>();
      std::optional<ReadResult<V>> result;
      detail::each_alt<V>([&](const auto& alt, std::size_t) {
        using Alt = std::remove_cvref_t<decltype(alt)>;
        if (alt.tag != name) return true;
        typename Alt::type a{};
        if constexpr (Alt::kind == rec::AltKind::Struct) {
          auto r = detail::read_array_fields(
              v, 1, a,
              read_error::counted(detail::struct_variant_name<V>(alt.name), detail::field_count<typename Alt::type>()),
              content);
          if (!r) {
            result = std::unexpected(std::move(r.error()));
            return false;
          }
        } else if (v.size() > 1) {
          result = std::unexpected(read_error::invalid_length(v.size() - 1, read_error::in_sequence(0)));
          return false;
        }
        result = V{std::move(a)};
        return false;
      });
      if (!result) return std::unexpected(unknown(name));
      return std::move(*result);
    }
    return std::unexpected(
        read_error::invalid_type(read_error::found(v), "internally tagged enum " + std::string(Enum<V>::name)));
  }
};

// ---- Records read straight from text ------------------------------------------------

// A record read from its document's text by the streaming mode, for the few documents a
// streaming reader reads (a legacy header): the object form refuses a key that names a
// field a second time ("duplicate field `{}`"), the array form refuses an element past
// the last field as "trailing characters", and every error carries its position. A
// record held by a field (directly or as an optional) streams the same way; every other
// field's value is read whole and converted by its codec. A value of the wrong kind is
// refused where a streaming reader meets it, after a scalar or at the bracket of an
// array or object. A missing field is reported after the closing brace.
template <class T>
  requires requires { Record<T>::fields; }
std::expected<T, JsonError> read_json_text(std::string_view text);

namespace detail {

template <class T>
std::expected<void, JsonError> read_text_object(JsonTextReader& in, T& out);
template <class T>
std::expected<void, JsonError> read_text_array(JsonTextReader& in, T& out);

template <class T>
inline constexpr bool is_record = requires {
  Record<T>::fields;
};
template <class T>
inline constexpr bool is_optional_record = false;
template <class T>
inline constexpr bool is_optional_record<std::optional<T>> = is_record<T>;

// A record in its object or array form; any other value is of the wrong kind.
template <class T>
std::expected<void, JsonError> read_text_record(JsonTextReader& in, T& out) {
  auto first = in.peek_value();
  if (!first) return std::unexpected(first.error());
  if (*first == '{') return read_text_object(in, out);
  if (*first == '[') return read_text_array(in, out);
  auto v = in.value();
  if (!v) return std::unexpected(v.error());
  return std::unexpected(
      in.error(read_error::invalid_type(read_error::found(*v), "struct " + std::string(Record<T>::name)).text));
}

template <class M>
std::expected<void, JsonError> read_text_value(JsonTextReader& in, M& out) {
  if constexpr (is_record<M>) {
    return read_text_record(in, out);
  } else if constexpr (is_optional_record<M>) {
    auto first = in.peek_value();
    if (!first) return std::unexpected(first.error());
    if (*first == 'n') {
      if (auto v = in.value(); !v) return std::unexpected(v.error());
      out.reset();
      return {};
    }
    out.emplace();
    return read_text_record(in, *out);
  } else {
    auto first = in.peek_value();
    if (!first) return std::unexpected(first.error());
    const TextPosition start = in.position();
    auto tree = in.value();
    if (!tree) return std::unexpected(tree.error());
    auto r = read_json<M>(*tree, {});
    if (!r) {
      const bool container = *first == '[' || *first == '{';
      return std::unexpected(JsonError{std::move(r.error().text), container ? start : in.position()});
    }
    out = std::move(*r);
    return {};
  }
}

template <class T>
std::expected<void, JsonError> read_text_object(JsonTextReader& in, T& out) {
  if (auto e = in.begin_object(); !e) return e;
  std::array<bool, field_count<T>()> present{};
  for (bool first = true;; first = false) {
    auto key = in.next_key(first);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    std::optional<std::expected<void, JsonError>> read;
    each_field<T>([&](const auto& field, std::size_t index) {
      if (field.key != **key) return true;
      if (present[index]) {
        read = std::unexpected(in.error(read_error::duplicate_field(field.key).text));
      } else if (auto e = in.colon(); !e) {
        read = e;
      } else {
        present[index] = true;
        read = read_text_value(in, out.*(field.member));
      }
      return false;
    });
    if (read && !*read) return *read;
    if (!read) {  // a key that names no field: its value is passed over
      if (auto e = in.colon(); !e) return e;
      if (auto v = in.value(); !v) return std::unexpected(v.error());
    }
  }
  std::optional<JsonError> missing;
  each_field<T>([&](const auto& field, std::size_t index) {
    if (field.presence != rec::Presence::Required || present[index]) return true;
    missing = in.error(read_error::missing_field(field.key).text);
    return false;
  });
  if (missing) return std::unexpected(std::move(*missing));
  return {};
}

template <class T>
std::expected<void, JsonError> read_text_array(JsonTextReader& in, T& out) {
  if (auto e = in.begin_array(); !e) return e;
  const std::string counted = read_error::counted("struct " + std::string(Record<T>::name), field_count<T>());
  bool closed = false;
  std::optional<JsonError> failure;
  each_field<T>([&](const auto& field, std::size_t index) {
    if (!closed) {
      auto more = in.next_element(index == 0);
      if (!more) {
        failure = std::move(more.error());
        return false;
      }
      closed = !*more;
    }
    if (closed) {
      if (field.may_be_absent_from_array()) return true;
      failure = in.error(read_error::invalid_length(index, counted).text);
      return false;
    }
    auto r = read_text_value(in, out.*(field.member));
    if (!r) failure = std::move(r.error());
    return r.has_value();
  });
  if (failure) return std::unexpected(std::move(*failure));
  if (!closed) {
    auto more = in.next_element(false);
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(in.peek_error("trailing characters"));
  }
  return {};
}

}  // namespace detail

template <class T>
  requires requires { Record<T>::fields; }
std::expected<T, JsonError> read_json_text(std::string_view text) {
  JsonTextReader in(text);
  T out{};
  if (auto r = detail::read_text_record(in, out); !r) return std::unexpected(std::move(r.error()));
  if (auto e = in.end(); !e) return std::unexpected(e.error());
  return out;
}

}  // namespace folv::core
