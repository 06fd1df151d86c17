#include "folv/core/id.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>

#include <gtest/gtest.h>

namespace folv::core {
namespace {

constexpr Ulid max_ulid{~0ULL, ~0ULL};

TEST(UlidTest, ParsesAndWritesKnownValues) {
  const struct {
    std::string_view text;
    Ulid id;
    std::string_view written;
  } cases[] = {
      {"01ARZ3NDEKTSV4RRFFQ69G5FAV", {0x01563e3ab5d3d676, 0x4c61efb99302bd5b}, "01ARZ3NDEKTSV4RRFFQ69G5FAV"},
      {"01arz3ndektsv4rrffq69g5fav", {0x01563e3ab5d3d676, 0x4c61efb99302bd5b}, "01ARZ3NDEKTSV4RRFFQ69G5FAV"},
      {"00000000000000000000000000", {0, 0}, "00000000000000000000000000"},
      {"00000000000000000000000001", {0, 1}, "00000000000000000000000001"},
      {"0000000000000G000000000000", {1, 0}, "0000000000000G000000000000"},  // straddles the words
      {"7ZZZZZZZZZZZZZZZZZZZZZZZZZ", max_ulid, "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
      {"7zzzzzzzzzzzzzzzzzzzzzzzzz", max_ulid, "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto id = Ulid::parse(c.text);
    ASSERT_TRUE(id.has_value()) << id.error().message();
    EXPECT_EQ(*id, c.id);
    EXPECT_EQ(id->to_string(), c.written);
  }
  EXPECT_EQ(Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV")->time_ms(), 1469922850259u);
}

TEST(UlidTest, RefusesBadTexts) {
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "invalid length"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FA", "invalid length"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAVV", "invalid length"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FA\u00e9", "invalid length"},  // 26 characters, 27 bytes
      {"01ARZ3NDEKTSV4RRFFQ69G5FAU", "invalid character"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAu", "invalid character"},
      {"I1ARZ3NDEKTSV4RRFFQ69G5FAV", "invalid character"},
      {"0iARZ3NDEKTSV4RRFFQ69G5FAV", "invalid character"},
      {"01LRZ3NDEKTSV4RRFFQ69G5FAV", "invalid character"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAl", "invalid character"},
      {"01ARZ3NDEOTSV4RRFFQ69G5FAV", "invalid character"},
      {"01ARZ3NDEKTSV4RRFFQ69G5Fo0", "invalid character"},
      {"01ARZ3NDEKTSV4RR-FQ69G5FAV", "invalid character"},
      {"8ZZZZZZZZZZZZZZZZZZZZZZZZZ", "invalid character"},
      {"80000000000000000000000000", "invalid character"},
      {"ZZZZZZZZZZZZZZZZZZZZZZZZZZ", "invalid character"},
      {"z0000000000000000000000000", "invalid character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto id = Ulid::parse(c.text);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().message(), c.message);
  }
}

TEST(UlidTest, GenerateTakesTheClockAndFreshRandomBits) {
  using namespace std::chrono;
  const auto now_ms = [] {
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  };
  const std::uint64_t before = now_ms();
  std::unordered_set<Ulid> ids;
  for (int i = 0; i < 1000; ++i) {
    const Ulid id = Ulid::generate();
    const auto read_back = Ulid::parse(id.to_string());
    ASSERT_TRUE(read_back.has_value());
    EXPECT_EQ(*read_back, id);
    ids.insert(id);
  }
  const std::uint64_t after = now_ms();
  EXPECT_EQ(ids.size(), 1000u);
  for (const Ulid& id : ids) {
    EXPECT_GE(id.time_ms(), before);
    EXPECT_LE(id.time_ms(), after);
  }
}

TEST(UlidTest, OrdersByTimeThenRandomBitsLikeItsText) {
  const Ulid ids[] = {
      Ulid::from_parts(1, 0xffff, ~0ULL),
      Ulid::from_parts(2, 0, 0),
      Ulid::from_parts(2, 0, 1),
      Ulid::from_parts(2, 1, 0),
      Ulid::from_parts(0xffff'ffff'ffff, 0, 0),
  };
  for (std::size_t i = 1; i < std::size(ids); ++i) {
    EXPECT_LT(ids[i - 1], ids[i]);
    EXPECT_LT(ids[i - 1].to_string(), ids[i].to_string());
  }
  EXPECT_EQ(ids[4].time_ms(), 0xffff'ffff'ffffu);
}

TEST(UuidTest, Version5MatchesKnownVectors) {
  const struct {
    const Uuid& name_space;
    std::string_view name;
    std::string_view text;
  } cases[] = {
      {uuid_namespace_dns, "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {uuid_namespace_dns, "", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
      {uuid_namespace_url, "https://example.com/", "dd2c1780-811a-5296-81c5-178a0ef488bc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Uuid::v5(c.name_space, c.name).to_string(), c.text);
  }
  EXPECT_EQ(uuid_namespace_dns.to_string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

TEST(UuidTest, Version4IsRandomWithVersionAndVariantBits) {
  const Uuid a = Uuid::v4();
  const Uuid b = Uuid::v4();
  EXPECT_NE(a, b);
  for (const Uuid& id : {a, b}) {
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] >> 6, 2);
    EXPECT_EQ(id.to_string()[14], '4');
  }
}

TEST(UuidTest, ParsesTheFourStandardForms) {
  for (std::string_view text :
       {"6BA7B810-9dad-11D1-80b4-00c04fd430c8", "6ba7b8109dad11d180b400c04fd430c8",
        "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8"}) {
    SCOPED_TRACE(text);
    const auto id = Uuid::parse(text);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, uuid_namespace_dns);
    EXPECT_EQ(id->to_string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  }
}

TEST(UuidTest, RefusalsGiveTheFirstReasonThatApplies) {
  const struct {
    std::string_view text;
    std::string_view message;
  } bad[] = {
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"6ba7b8109dad11d180b400c04fd430c", "invalid length: expected length 32 for simple format, found 31"},
      {"g", "invalid character: found `g` at 1"},
      // Positions count over the whole text, prefix or brace included; a character shows whole.
      {"urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430cx", "invalid character: found `x` at 45"},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd43\xC3\xA9}", "invalid character: found `\xC3\xA9` at 35"},
      {"{6ba7b8109dad11d180b400c04fd430c8}", "invalid group count: expected 5, found 1"},
      {"6ba7b810-9dad-11d1-80b400c04fd430c8", "invalid group count: expected 5, found 4"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c", "invalid group length in group 4: expected 12, found 11"},
      {"6ba7b81-09dad-11d1-80b4-00c04fd430c8", "invalid group length in group 0: expected 8, found 7"},
      {"URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "invalid character: found `U` at 1"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    const auto parsed = Uuid::parse(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

}  // namespace
}  // namespace folv::core
