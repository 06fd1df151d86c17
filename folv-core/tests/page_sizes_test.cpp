#include "folv/core/page_sizes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "folv/core/non_finite.hpp"

namespace folv::core {
namespace {

constexpr Size kLetter{612, 792}, kA4{595.28, 841.89}, kZero{0, 0}, kNegativeZero{-0.0, 0};

// Letter pages, then A4 by turns, then zero and negative zero sizes, which print apart.
const std::vector<Size> kMixedPages = {kLetter, kLetter, kLetter,       kA4,   kLetter,     kA4,
                                       kA4,     kZero,   kNegativeZero, kZero, {1e-6, 1e16}};

PageSizes as_runs(const std::vector<Size>& pages) {
  PageSizes sizes;
  for (const Size& page : pages) sizes.append(page);
  return sizes;
}

TEST(PageSizes, KeepsRunsAndFindsEveryPage) {
  const PageSizes sizes = as_runs(kMixedPages);
  ASSERT_EQ(sizes.size(), kMixedPages.size());
  // Negative zero is a size of its own: its page writes "-0.0".
  EXPECT_EQ(sizes.run_count(), 8u);
  EXPECT_EQ(sizes.run(0).count, 3u);
  EXPECT_EQ(sizes.run(3).first, 5u);
  EXPECT_EQ(sizes.run(3).count, 2u);
  EXPECT_EQ(sizes.run(7).first, 10u);
  EXPECT_EQ(sizes.run(7).count, 1u);
  for (std::size_t page = 0; page < kMixedPages.size(); ++page) {
    EXPECT_EQ(to_json_text(sizes.at(page)), to_json_text(kMixedPages[page])) << page;
  }

  PageSizes counted;
  counted.append(kLetter, 3);
  counted.append(kA4, 0);
  counted.append(kA4);
  counted.append(kLetter);
  counted.append(kA4, 2);
  EXPECT_EQ(counted, as_runs({kLetter, kLetter, kLetter, kA4, kLetter, kA4, kA4}));
  EXPECT_NE(counted, as_runs({kLetter, kLetter, kLetter, kA4, kLetter, kA4}));
  EXPECT_NE(as_runs({kZero}), as_runs({kNegativeZero}));
  EXPECT_EQ(PageSizes{}, as_runs({}));
  EXPECT_TRUE(PageSizes{}.empty());
}

// Pages that take turns between `sizes` sizes, one page each, `rounds` times: a few
// sizes, or more than the writer keeps the texts of.
std::vector<Size> turns(std::size_t sizes, std::size_t rounds) {
  std::vector<Size> pages;
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < sizes; ++i) pages.push_back({100.0 + static_cast<double>(i), 0.5});
  }
  return pages;
}

// The pages' JSON form is the one a list of sizes has, byte for byte, and reads back to
// the same pages; the reader's errors are the list's.
TEST(PageSizes, JsonFormIsTheListOfEveryPage) {
  for (const std::vector<Size>& pages : {kMixedPages, turns(3, 30), turns(100, 2)}) {
    const PageSizes sizes = as_runs(pages);
    const std::string text = to_json_text(sizes);
    EXPECT_EQ(text, to_json_text(pages));
    EXPECT_EQ(to_json_value(sizes), to_json_value(pages));
    EXPECT_EQ(to_json_text_pretty(sizes), to_json_text_pretty(pages));
    EXPECT_EQ(debug_text(sizes), debug_text(pages));
    auto back = read_json<PageSizes>(*parse_json(text));
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, sizes);
    EXPECT_EQ(to_json_text(*back), text);
    for (std::size_t page = 0; page < pages.size(); ++page) {
      EXPECT_EQ(to_json_text(back->at(page)), to_json_text(pages[page])) << page;
    }
  }
  EXPECT_EQ(to_json_text(as_runs(kMixedPages)).substr(0, 56),
            R"([{"w":612.0,"h":792.0},{"w":612.0,"h":792.0},{"w":612.0,)");
  EXPECT_EQ(to_json_text(PageSizes{}), "[]");

  for (std::string_view bad : {"null", "{}", "[null]", R"([[612,792],{"w":1}])", R"([{"w":1,"h":"2"}])", "[[1,2,3]]"}) {
    const Json tree = *parse_json(bad);
    auto runs = read_json<PageSizes>(tree);
    auto list = read_json<std::vector<Size>>(tree);
    ASSERT_FALSE(runs) << bad;
    ASSERT_FALSE(list) << bad;
    EXPECT_EQ(runs.error(), list.error()) << bad;
  }
  // Both forms of a size, as the list reads them.
  auto forms = read_json<PageSizes>(*parse_json(R"([[595.28,841.89],{"w":595.28,"h":841.89},[420,595]])"));
  ASSERT_TRUE(forms) << forms.error().text;
  EXPECT_EQ(forms->run_count(), 2u);
  EXPECT_EQ(forms->at(2).w, 420);
}

// A run stands for its pages; a non-finite size is named by the run's first page.
TEST(PageSizes, NonFiniteSizeIsNamedByItsFirstPage) {
  PageSizes sizes;
  sizes.append(kLetter, 4);
  EXPECT_EQ(find_non_finite(sizes), std::nullopt);
  sizes.append({612, std::numeric_limits<double>::infinity()}, 2);
  EXPECT_EQ(find_non_finite(sizes), "[4].h");
}

}  // namespace
}  // namespace folv::core
