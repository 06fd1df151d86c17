#include "folv/core/page_sizes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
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

// A copy and a move each hold the pages; what was moved from is empty, and takes pages
// again from the first.
TEST(PageSizes, CopiesAndMovesKeepTheirPagesApart) {
  PageSizes from = as_runs(kMixedPages);
  PageSizes copy = from;
  copy.append(kA4);
  EXPECT_EQ(from, as_runs(kMixedPages));
  EXPECT_EQ(copy.size(), kMixedPages.size() + 1);

  PageSizes moved = std::move(from);
  EXPECT_EQ(moved, as_runs(kMixedPages));
  EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move): its state after the move is the point
  EXPECT_EQ(from, PageSizes{});
  from.append(kA4, 2);
  EXPECT_EQ(from, as_runs({kA4, kA4}));
  EXPECT_EQ(from.run(0).first, 0u);
  EXPECT_EQ(to_json_text(from.at(1)), to_json_text(kA4));

  PageSizes assigned = as_runs({kLetter});
  assigned = std::move(moved);
  EXPECT_EQ(assigned, as_runs(kMixedPages));
  EXPECT_EQ(moved, PageSizes{});  // NOLINT(bugprone-use-after-move)
  moved.append(kLetter);
  EXPECT_EQ(to_json_text(moved), to_json_text(std::vector<Size>{kLetter}));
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

bool same_bits(const Size& a, const Size& b) {
  return std::bit_cast<std::uint64_t>(a.w) == std::bit_cast<std::uint64_t>(b.w) &&
         std::bit_cast<std::uint64_t>(a.h) == std::bit_cast<std::uint64_t>(b.h);
}

// Random pages drawn from tables of sizes below and above those the runs search back
// through and keep the texts of, appended a page at a time and in random counts: both
// are the same pages, found at every page, written as the list of them is written.
TEST(PageSizes, RandomPagesAgreeWithTheirList) {
  std::mt19937 rng(20261218);
  const std::vector<double> lengths = {0.0, -0.0, 1e-320, 0.1, 595.28, 612, 841.89, 1e16, -3.5};
  for (int round = 0; round < 300; ++round) {
    const std::size_t kinds = std::vector<std::size_t>{1, 2, 3, 17, 65, 200}[round % 6];
    std::vector<Size> table;
    for (std::size_t i = 0; i < kinds; ++i) {
      table.push_back(
          {lengths[rng() % lengths.size()] + static_cast<double>(i / lengths.size()), lengths[rng() % lengths.size()]});
    }
    std::vector<Size> pages;
    PageSizes counted;
    for (std::size_t runs = rng() % 200; runs > 0; --runs) {
      const Size size = table[rng() % table.size()];
      const std::uint32_t count = rng() % 4 == 0 ? 0 : 1 + rng() % 5;
      pages.insert(pages.end(), count, size);
      counted.append(size, count);
    }
    const PageSizes single = as_runs(pages);
    ASSERT_EQ(single, counted) << round;
    ASSERT_EQ(single.size(), pages.size());
    std::size_t changes = 0;
    for (std::size_t page = 0; page < pages.size(); ++page) {
      ASSERT_TRUE(same_bits(counted.at(page), pages[page])) << round << " page " << page;
      if (page == 0 || !same_bits(pages[page], pages[page - 1])) ++changes;
    }
    EXPECT_EQ(counted.run_count(), changes);
    const std::string text = to_json_text(counted);
    ASSERT_EQ(text, to_json_text(pages)) << round;
    ASSERT_EQ(debug_text(counted), debug_text(pages)) << round;
    auto back = read_json<PageSizes>(*parse_json(text));
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, counted) << round;
  }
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
