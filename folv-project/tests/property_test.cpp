// Generated jobs and manifests read back to what was written, in the object form of the
// archive's entries and in the array form of every record.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "array_form.hpp"
#include "folv/project/entry_text.hpp"
#include "folv/project/manifest.hpp"

namespace folv::project {
namespace {

using Rng = std::mt19937_64;

// Declared ahead because fill and fill_variant call each other: a record's field may be a variant
// whose alternative holds further records. Without it fill_variant could not find this template
// for a type such as double, since argument-dependent lookup does not reach this namespace.
template <class T>
void fill(T& value, Rng& rng);

// Texts from pieces that stress the escapes: quotes, backslashes, control characters,
// non-ASCII and line separators.
std::string text(Rng& rng) {
  static constexpr std::array<std::string_view, 10> pieces = {
      "a", "Z9", "\"", "\\", "\t", "\x01", "/", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x80\xA8"};
  std::string out;
  // The count is drawn once, 0 to 5, so empty texts occur too.
  for (auto n = rng() % 6; n > 0; --n) out += pieces[rng() % pieces.size()];
  return out;
}

// Finite floats in every layout: zeros, tiny and huge magnitudes, plain decimals.
double number(Rng& rng) {
  static constexpr std::array<double, 8> special = {0.0,     -0.0, 1e16, 1e-7, 5e-324, 1.7976931348623157e308,
                                                    0.00001, 1e15};
  if (rng() % 3 == 0) return special[rng() % special.size()];
  const double mantissa = std::uniform_real_distribution<double>(-1000, 1000)(rng);
  // The cast comes before the subtraction, which would wrap in unsigned arithmetic for draws under
  // 40. The exponent runs from -40 to 39, so the magnitude stays below about 5.5e14 and cannot
  // overflow.
  return std::ldexp(mantissa, static_cast<int>(rng() % 80) - 40);
}

char32_t character(Rng& rng) {
  for (;;) {
    const auto c = static_cast<char32_t>(rng() % 0x110000);
    // Surrogates are not characters and have no UTF-8 form, so such a draw is repeated.
    if (c < 0xD800 || c > 0xDFFF) return c;
  }
}

core::UtcTime time(Rng& rng) {
  core::UtcTime t{std::uniform_int_distribution<std::int64_t>(-377000000000, 568000000000)(rng),
                  static_cast<std::uint32_t>(rng() % 1'000'000'000)};
  if (rng() % 8 == 0) t.nanos = static_cast<std::uint32_t>(rng() % 1000) * 1'000'000;
  if (rng() % 8 == 0) {  // within a leap second, which follows second 59
    // Moves to second 59 of the same minute. The double remainder keeps the result in 0 to 59 for
    // negative seconds: -30 gives 30, so 29 is added and -1 is left, the last second of that
    // minute.
    t.seconds += 59 - ((t.seconds % 60) + 60) % 60;
    // The fraction drawn above is kept, and the sum stays under 2'000'000'000, which fits 32 bits.
    t.nanos += 1'000'000'000;
  }
  return t;
}

template <class V>
void fill_variant(V& value, Rng& rng) {
  const std::size_t chosen = rng() % std::variant_size_v<V>;
  core::detail::each_alt<V>([&](const auto& alt, std::size_t index) {
    if (index != chosen) return true;
    using Alt = std::remove_cvref_t<decltype(alt)>;
    auto& held = value.template emplace<typename Alt::type>();
    // A Newtype alternative keeps its payload in one member, and a Struct alternative is filled as
    // a record. Any other kind carries nothing to draw and stays as emplaced.
    if constexpr (Alt::kind == core::rec::AltKind::Newtype) fill(held.*(alt.member), rng);
    else if constexpr (Alt::kind == core::rec::AltKind::Struct) fill(held, rng);
    return false;
  });
}

// A value of any type the records hold, chosen at random along the declarations.
template <class T>
void fill(T& value, Rng& rng) {
  // The order of the branches matters: bool and char32_t are integral types too, and std::string
  // also has push_back, so each must be caught before the general branch that would accept it.
  if constexpr (std::is_same_v<T, bool>) {
    value = rng() % 2;
  } else if constexpr (std::is_same_v<T, char32_t>) {
    value = character(rng);
  } else if constexpr (std::is_integral_v<T>) {
    value = static_cast<T>(rng());
  } else if constexpr (std::is_floating_point_v<T>) {
    value = number(rng);
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = text(rng);
  } else if constexpr (std::is_same_v<T, core::Ulid>) {
    value = core::Ulid{rng(), rng()};
  } else if constexpr (std::is_same_v<T, core::UtcTime>) {
    value = time(rng);
  } else if constexpr (std::is_same_v<T, core::ColorBarPreset>) {
    value = static_cast<core::ColorBarPreset>(rng() % 3);
  } else if constexpr (std::is_same_v<T, core::QuarterTurn>) {
    // Quarter turns from -360 to 360: a draw of 1 becomes -3 and so -270.
    value.degrees = 90.0 * static_cast<double>(static_cast<int>(rng() % 9) - 4);
  } else if constexpr (std::is_same_v<T, core::Formatter>) {
    // The variant type is named so that the alternatives come from FormatterVariant, where
    // deduction would give Formatter.
    fill_variant<core::FormatterVariant>(value, rng);
  } else if constexpr (std::is_same_v<T, core::Align>) {
    fill(value.horizontal, rng);
    fill(value.vertical, rng);
  } else if constexpr (std::is_enum_v<T>) {
    const auto& variants = core::Enum<T>::variants;
    value = variants[rng() % variants.size()].value;
  } else if constexpr (requires {
                         typename T::value_type;
                         value.has_value();
                       }) {
    if (rng() % 2) fill(value.emplace(), rng);
    else value.reset();
  } else if constexpr (std::is_same_v<T, core::PageSizes>) {
    value.clear();
    for (auto runs = rng() % 3; runs > 0; --runs) {
      core::Size size;
      fill(size, rng);
      value.append(size, static_cast<std::uint32_t>(1 + rng() % 3));
    }
  } else if constexpr (requires { value.push_back(typename T::value_type{}); }) {
    // At most two elements, so nested records stay small and empty lists are covered.
    value.resize(rng() % 3);
    for (auto& element : value) fill(element, rng);
  } else if constexpr (requires { std::tuple_size<T>::value; }) {
    for (auto& element : value) fill(element, rng);
  } else if constexpr (requires { core::Record<T>::fields; }) {
    core::detail::each_field<T>([&](const auto& field, std::size_t) {
      fill(value.*(field.member), rng);
      return true;
    });
  } else {
    fill_variant(value, rng);
  }
}

// A failure comes back as text with a prefix that no JSON begins with, so the comparison in
// check_round_trips fails and shows the reason.
template <class T>
std::string read_back(std::string_view text) {
  auto tree = core::parse_json(text);
  if (!tree) return "parse: " + tree.error().message();
  auto r = core::read_json<T>(*tree);
  return r ? core::to_json_text(*r) : "read: " + r.error().text;
}

template <class T, class Write>
void check_round_trips(Write write, int count) {
  for (int seed = 0; seed < count; ++seed) {
    // Each seed has its own generator, so a reported seed rebuilds its value without running those
    // before it.
    Rng rng(static_cast<std::uint64_t>(seed));
    T value;
    fill(value, rng);
    const std::string compact = core::to_json_text(value);
    auto entry = write(value);
    // Ends the whole run on a failed write, since the entry is dereferenced below; the later
    // checks let the remaining seeds continue.
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(read_back<T>(*entry), compact) << "object form, seed " << seed;
    EXPECT_EQ(read_back<T>(testing::array_form_text(compact)), compact) << "array form, seed " << seed;
  }
}

TEST(RoundTrip, GeneratedJobs) { check_round_trips<core::Job>(serialize_job_projectfile, 300); }

TEST(RoundTrip, GeneratedManifests) { check_round_trips<Manifest>(serialize_manifest, 300); }

}  // namespace
}  // namespace folv::project
