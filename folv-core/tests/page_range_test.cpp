/*
 * Checks how a page range text is parsed into items and how the items expand to page numbers for
 * an input of a given length. Parsing is tested for accepted texts and for the message about the
 * first bad item; expansion for the page list and for the first page out of range. The tests are
 * tables of cases, with each case's text attached to its failures by SCOPED_TRACE.
 */
#include "folv/core/page_range.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace folv::core {
namespace {

using Item = PageRangeItem;
using Pages = std::vector<std::uint32_t>;

// These helpers build the expected items directly, without the parser's checks on zero or reversed
// ranges.
PageRange items(std::vector<Item> list) { return PageRange{std::move(list)}; }
Item single(std::uint32_t page) { return Item{Item::Single{page}}; }
Item range(std::uint32_t first, std::uint32_t last) { return Item{Item::Range{first, last}}; }
Item from(std::uint32_t first) { return Item{Item::From{first}}; }

// Blank text and all both give the empty PageRange, which stands for every page. Spaces may
// surround items and hyphens, including Unicode ones, and 4294967295 is the largest page 32 bits
// can hold.
TEST(PageRangeTest, ParsesItems) {
  const struct {
    std::string_view text;
    PageRange range;
  } cases[] = {
      {"", PageRange{}},
      {" \t\u00a0\u3000", PageRange{}},
      {"all", PageRange{}},
      {"  all\n", PageRange{}},
      {"3", items({single(3)})},
      {"007", items({single(7)})},
      {"4294967295", items({single(4294967295)})},
      {"3-5", items({range(3, 5)})},
      {"3 - 5", items({range(3, 5)})},
      {"3\u2003-\u00a05", items({range(3, 5)})},
      {"3-3", items({range(3, 3)})},
      {"3-", items({from(3)})},
      {"3 -  ", items({from(3)})},
      {"3,1-2,2", items({single(3), range(1, 2), single(2)})},
      {" 1 , 4- ,\t9-10 ", items({single(1), from(4), range(9, 10)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_page_range(c.text);
    // A failed ASSERT leaves the test, so the dereference below is reached only with a value.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(*parsed, c.range);
  }
}

// Pages start at 1, a range may not run backwards, and an empty item between or after commas is an
// error although a wholly empty text is not. In "1, x ,y" only x is reported, without its spaces.
TEST(PageRangeTest, RefusesTheFirstBadItemTrimmed) {
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"ALL", "invalid page range item 'ALL'"},
      {"All", "invalid page range item 'All'"},
      {"3 5", "invalid page range item '3 5'"},
      {"+3", "invalid page range item '+3'"},
      {"-3", "invalid page range item '-3'"},
      {"5-3", "invalid page range item '5-3'"},
      {"0", "invalid page range item '0'"},
      {"0-4", "invalid page range item '0-4'"},
      {"0-", "invalid page range item '0-'"},
      {"1-0", "invalid page range item '1-0'"},
      {"4294967296", "invalid page range item '4294967296'"},
      {"1-4294967296", "invalid page range item '1-4294967296'"},
      {"1-2-3", "invalid page range item '1-2-3'"},
      {"1,,2", "invalid page range item ''"},
      {"1,2,", "invalid page range item ''"},
      {",1", "invalid page range item ''"},
      {"1, x ,y", "invalid page range item 'x'"},
      {"1,\u00a0 a-b \u3000,2", "invalid page range item 'a-b'"},
      {"\uff13", "invalid page range item '\uff13'"},  // a digit beyond ASCII
      {"3.0", "invalid page range item '3.0'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_page_range(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

// Order and repeats are kept: "2-4,4-" on 5 pages yields 4 twice. The last two cases end at the
// largest 32-bit number, where a counter stepped past the end would wrap to 0.
TEST(PageRangeTest, Expands) {
  const struct {
    std::string_view text;
    std::uint32_t pages;
    Pages expanded;
  } cases[] = {
      {"", 3, {1, 2, 3}},
      {"all", 0, {}},
      {"3,1-2,2", 5, {3, 1, 2, 2}},
      {"10-", 10, {10}},
      {"8-", 10, {8, 9, 10}},
      {"2-4,4-", 5, {2, 3, 4, 4, 5}},
      {"4294967295-", 4294967295, {4294967295}},
      {"4294967294-4294967295", 4294967295, {4294967294, 4294967295}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_page_range(c.text);
    ASSERT_TRUE(parsed.has_value());
    const auto expanded = expand_page_range(*parsed, c.pages);
    ASSERT_TRUE(expanded.has_value()) << expanded.error().message();
    EXPECT_EQ(*expanded, c.expanded);
  }
}

// A range that starts inside the input but ends beyond it is reported by its end: "8-12" on 10
// pages names 12, not 11. One that starts beyond is reported by its start, and separate items are
// taken in text order, so 14 comes before 12.
TEST(PageRangeTest, ExpansionStopsAtTheFirstPageBeyondTheInput) {
  const struct {
    std::string_view text;
    std::uint32_t pages;
    PageRangeError::OutOfRange error;
  } cases[] = {
      {"8-12", 10, {12, 10}}, {"11-12", 10, {11, 10}}, {"11-", 10, {11, 10}},
      {"11", 10, {11, 10}},   {"1", 0, {1, 0}},        {"1-2,14,12", 10, {14, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text here must parse, since the result is dereferenced without a check.
    const auto expanded = expand_page_range(*parse_page_range(c.text), c.pages);
    ASSERT_FALSE(expanded.has_value());
    EXPECT_EQ(expanded.error(), PageRangeError(c.error));
  }
  EXPECT_EQ(PageRangeError(PageRangeError::OutOfRange{1, 0}).message(),
            "page 1 is out of range (the input has 0 pages)");
}

}  // namespace
}  // namespace folv::core
