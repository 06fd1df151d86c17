// Finds a non-finite float that a record holds where its reader wants a number. Such a
// value is written as null and the record would not read back, so savers refuse it.
// An optional float is not such a place: its null reads back as none. A type with a
// codec of its own counts as one value, found when its text does not read back.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/page_sizes.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<std::vector<T>> : std::true_type {};
template <class T, std::size_t N>
struct IsSequence<std::array<T, N>> : std::true_type {};

// Values that hold no float.
template <class T>
constexpr bool holds_no_float = std::is_integral_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
                                std::is_same_v<T, Ulid> || std::is_same_v<T, Uuid>;

// Appends a key to a path: "key" at the root, ".key" below it.
inline void push_key(std::string& path, std::string_view key) {
  if (!path.empty()) path += '.';
  path += key;
}

// True when `value` holds a non-finite float where a number is read; `path` then names
// it. On false, `path` is as it was.
template <class T>
bool find_non_finite_in(const T& value, std::string& path);

template <class T>
bool find_in_fields(const T& value, std::string& path) {
  return !each_field<T>([&](const auto& field, std::size_t) {
    const std::size_t size = path.size();
    push_key(path, field.key);
    if (find_non_finite_in(value.*(field.member), path)) return false;
    path.resize(size);
    return true;
  });
}

template <class V>
bool find_in_alternative(const V& value, std::string& path) {
  bool found = false;
  each_alt<V>([&](const auto& alt, std::size_t) {
    using Alt = std::remove_cvref_t<decltype(alt)>;
    using A = typename Alt::type;
    const A* held = std::get_if<A>(&value);
    if (!held) return true;
    if constexpr (Alt::kind != rec::AltKind::Unit) {
      // An externally tagged variant's data sits under its tag; an internally tagged
      // variant's fields sit beside the tag.
      const std::size_t size = path.size();
      if constexpr (Enum<V>::shape == EnumShape::External) push_key(path, alt.tag);
      if constexpr (Alt::kind == rec::AltKind::Newtype) found = find_non_finite_in(held->*(alt.member), path);
      else found = find_in_fields(*held, path);
      if (!found) path.resize(size);
    }
    return false;
  });
  return found;
}

template <class T>
bool find_non_finite_in(const T& value, std::string& path) {
  if constexpr (std::is_floating_point_v<T>) {
    return !std::isfinite(value);
  } else if constexpr (holds_no_float<T>) {
    return false;
  } else if constexpr (IsOptional<T>::value) {
    if constexpr (std::is_floating_point_v<typename T::value_type>) return false;
    else return value && find_non_finite_in(*value, path);
  } else if constexpr (IsSequence<T>::value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::size_t size = path.size();
      path += '[';
      path += std::to_string(i);
      path += ']';
      if (find_non_finite_in(value[i], path)) return true;
      path.resize(size);
    }
    return false;
  } else if constexpr (std::is_same_v<T, PageSizes>) {
    // A run stands for its pages: the first of them is named.
    for (std::size_t i = 0; i < value.run_count(); ++i) {
      const PageSizes::Run run = value.run(i);
      const std::size_t size = path.size();
      path += '[';
      path += std::to_string(run.first);
      path += ']';
      if (find_non_finite_in(run.size, path)) return true;
      path.resize(size);
    }
    return false;
  } else if constexpr (requires { Record<T>::fields; }) {
    return find_in_fields(value, path);
  } else if constexpr (requires { Enum<T>::variants; }) {
    return find_in_alternative(value, path);
  } else {
    // A value with a codec of its own: found when its text does not read back.
    auto tree = parse_json(to_json_text(value));
    return !tree || !read_json<T>(*tree);
  }
}

}  // namespace detail

// The path of the first such float in declaration order, keys joined by "." and list
// positions in brackets ("master_front.cells[2].rotation_deg"), or none.
template <class T>
std::optional<std::string> find_non_finite(const T& value) {
  std::string path;
  if (detail::find_non_finite_in(value, path)) return path;
  return std::nullopt;
}

}  // namespace folv::core
