#include "folv/sheet/pdfx/issue_tally.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace folv::sheet {
namespace {

using Tally = IssueTally<std::string>;

// A million findings of one kind and a few warnings: the first of each severity whole and
// in order, the rest one count each; kinds past the bound share one count.
TEST(IssueTally, KeepsTheFirstOfEachSeverityAndCountsTheRest) {
  Tally tally;
  tally.add("w0", false, "warnings");
  for (int page = 1; page <= 1'000'000; ++page) tally.add(fmt::format("e{}", page), true, "pages with faults");
  tally.add("w1", false, "warnings");
  for (std::size_t kind = 0; kind < Tally::kCounted + 3; ++kind) tally.add("x", true, fmt::format("kind {}", kind));

  ASSERT_EQ(tally.issues().size(), Tally::kKept + 2);
  EXPECT_EQ(tally.issues().front(), "w0");
  EXPECT_EQ(tally.issues()[Tally::kKept], fmt::format("e{}", Tally::kKept));
  EXPECT_EQ(tally.issues().back(), "w1");
  EXPECT_EQ(tally.total(true), 1'000'000 + Tally::kCounted + 3);
  EXPECT_EQ(tally.total(false), 2u);
  ASSERT_EQ(tally.counts().size(), Tally::kCounted + 1);
  EXPECT_EQ(tally.counts().front().count, 1'000'000 - Tally::kKept);
  EXPECT_EQ(more_issues_text(tally.counts().front().count, tally.counts().front().what),
            "\u2026 and 999,980 more pages with faults");
  EXPECT_EQ(tally.counts().back().what, Tally::kOtherKinds);
  EXPECT_EQ(tally.counts().back().count, 4u);
}

TEST(IssueTally, AppendedFindingsKeepTheBound) {
  Tally first;
  for (std::size_t i = 0; i < Tally::kKept - 1; ++i) first.add("a", true, "as");
  IssueTally<int> second;
  for (int i = 0; i < 50; ++i) second.add(i, true, "bs");
  first.append(std::move(second), [](int i) { return fmt::format("b{}", i); });
  ASSERT_EQ(first.issues().size(), Tally::kKept);
  EXPECT_EQ(first.issues().back(), "b0");
  ASSERT_EQ(first.counts().size(), 1u);
  EXPECT_EQ(first.counts()[0].what, "bs");
  EXPECT_EQ(first.counts()[0].count, 49u);
}

TEST(IssueTally, CutTextEndsOnACharacter) {
  EXPECT_EQ(cut_text("short", 10), "short");
  // "ä" is two bytes: a cut inside it backs off to its start.
  EXPECT_EQ(cut_text("ab\u00e4\u00e4\u00e4\u00e4", 6), "ab\u2026");
  EXPECT_LE(cut_text(std::string(100'000, 'x'), 1024).size(), 1024u);
}

}  // namespace
}  // namespace folv::sheet
