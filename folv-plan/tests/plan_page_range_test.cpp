/*
 * Exercises the planner that wraps another one and hides page ranges from it. It replaces each
 * input by its selected pages, lets the inner planner work with page numbers 1 to n of that
 * shorter list, and maps the placed pages back to the real numbers afterwards. Pins in the masters
 * have to be renumbered on the way in for the same reason. A spy in place of the inner planner
 * exposes both directions: the job handed down and the translation of a chosen answer.
 */
#include "page_range_planner.hpp"

#include <gtest/gtest.h>

#include "plan_fixtures.hpp"
#include "planner_nup.hpp"

namespace folv::plan {
namespace {

using testing::id_of;
using testing::input;
using testing::nup_job;
using testing::shown;
using Pages = std::vector<std::string>;

std::expected<Plan, core::CoreError> range_plan(const core::Job& job) {
  return PageRangePlanner(std::make_unique<NUpPlanner>()).plan(job);
}

// Records the job the inner chain sees and answers with one cell per listed page.
struct Spy {
  // Written only when the inner planner runs, so after a refusal it can still hold the job of an
  // earlier call.
  core::Job seen;
  // These pages are numbered within the shortened input: 1 is the first selected page, whatever
  // its real number.
  std::vector<PageRef> placed;

  std::expected<Plan, core::CoreError> plan(const core::Job& job) {
    PageRangePlanner planner(testing::fake([this](const core::Job& inner) -> std::expected<Plan, core::CoreError> {
      seen = inner;
      Plan p;
      p.sheets.emplace_back();
      for (const auto& page : placed) {
        PlacedCell cell;
        cell.source = page;
        // The cells go on the back, so the tests that read them also prove that back sides are
        // translated.
        p.sheets[0].back.push_back(cell);
      }
      return p;
    }));
    return planner.plan(job);
  }
};

TEST(PageRangePlanner, RestrictedText) {
  struct Case {
    const char* text;
    bool restricted;
  };
  // Only the exact lower-case word, with blanks around it ignored, means no restriction. "All" and
  // "all,2" count as ranges and are left to the range parser.
  for (const Case& c : {Case{"", false}, Case{" \t", false}, Case{"all", false}, Case{" all ", false},
                        Case{"All", true}, Case{"1-3", true}, Case{"all,2", true}})
    EXPECT_EQ(page_range_is_restricted(c.text), c.restricted) << c.text;
}

TEST(PageRangePlanner, UnrestrictedJobsPassUnchanged) {
  Spy spy;
  auto job = nup_job(1, 1, {input(1, 4)});
  // This range names all four pages in order, so nothing has to be cut. That the text "all"
  // survives below shows it, because a job that is cut reaches the inner planner with the job's
  // range emptied.
  job.inputs[0].page_range = "1-4";
  job.imposition.page_range = "all";
  ASSERT_TRUE(spy.plan(job));
  EXPECT_EQ(spy.seen.inputs[0].page_range, "1-4");
  EXPECT_EQ(spy.seen.imposition.page_range, "all");
}

TEST(PageRangePlanner, TheJobsSelectionIsBoundedBeforeAnyListIsMade) {
  std::vector<core::Input> inputs;
  // A million pages is still within the limit for one input; only the sum of the five, 5000000,
  // passes the limit of 4000000 for a plan.
  for (std::uint64_t k = 1; k <= 5; ++k) inputs.push_back(input(k, 1'000'000));
  Spy spy;
  auto job = nup_job(1, 1, inputs);
  ASSERT_TRUE(spy.plan(job));  // no range: nothing to select, the inner chain plans it
  job.imposition.page_range = "1-";
  EXPECT_EQ(spy.plan(job).error().message(),
            "planner: the job selects 5000000 pages in all; at most 4000000 pages can be placed in one plan");
}

TEST(PageRangePlanner, SelectedPagesArePlannedAndTranslatedBack) {
  auto job = nup_job(2, 2, {input(1, 10)});
  // The inner planner lays out five pages numbered 1 to 5, which stand for 5, 1, 1, 3 and 4. Four
  // fill the first 2 × 2 sheet and the fifth opens the second. The repeated page counts twice in
  // the total.
  job.inputs[0].page_range = "5,1,1,3-4";
  auto p = range_plan(job);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:5", "1:1", "1:1", "1:3"}));
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"1:4", "-", "-", "-"}));
  EXPECT_EQ(p->total_pages_used, 5u);
}

TEST(PageRangePlanner, TheInnerChainSeesShortenedInputs) {
  Spy spy;
  auto own = input(1, 4);
  // An input's own range takes precedence, so this one keeps a single page while the job's "3,1"
  // goes to the other two.
  own.page_range = "1";
  auto sized = input(2, 3);
  sized.page_sizes_pt = {{100, 200}, {300, 400}, {500, 600}};
  auto job = nup_job(1, 1, {own, sized, input(3, 3)});
  job.imposition.page_range = "3,1";
  // Planned pages 1 and 2 of input 2 must come back as its real pages 3 and 1.
  spy.placed = {{id_of(2), 1}, {id_of(2), 2}};
  auto p = spy.plan(job);
  ASSERT_TRUE(p);
  // The job's range is emptied once applied, and each input carries the text that was used for it.
  EXPECT_EQ(spy.seen.imposition.page_range, "");
  EXPECT_EQ(spy.seen.inputs[0].pages, 1u);
  EXPECT_EQ(spy.seen.inputs[0].page_range, "1");
  EXPECT_EQ(spy.seen.inputs[1].pages, 2u);
  EXPECT_EQ(spy.seen.inputs[1].page_range, "3,1");
  // Page sizes follow the selection order: page 3 (500 wide) comes first, then page 1 (100 wide).
  // The input's single page size becomes that of the first selected page.
  ASSERT_EQ(spy.seen.inputs[1].page_sizes_pt.size(), 2u);
  EXPECT_EQ(spy.seen.inputs[1].page_sizes_pt.at(0).w, 500);
  EXPECT_EQ(spy.seen.inputs[1].page_sizes_pt.at(1).w, 100);
  EXPECT_EQ(spy.seen.inputs[1].page_size_pt.w, 500);
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"2:3", "2:1"}));
}

TEST(PageRangePlanner, PinnedCellsFollowTheirPages) {
  Spy spy;
  auto job = nup_job(1, 1, {input(1, 10, 100, 100, "a.pdf")});
  job.inputs[0].page_range = "5-8";
  core::CellDef pin;
  pin.index = 7;
  pin.is_manual_override = true;
  // Index 4 is page 5, the first page of the range 5-8, so the inner planner must see index 0.
  pin.source = core::CellSource{id_of(1), 4};
  job.master_front.cells = {pin};
  job.master_back = job.master_front;
  ASSERT_TRUE(spy.plan(job));
  EXPECT_EQ(spy.seen.master_front.cells[0].source->page_index, 0u);
  EXPECT_EQ(spy.seen.master_back->cells[0].source->page_index, 0u);
  // With this flag set, the stored back keeps its pin at index 4. Its pins must therefore not be
  // read as positions in the shortened input.
  job.back_is_derived = true;
  ASSERT_TRUE(spy.plan(job));
  EXPECT_EQ(spy.seen.master_back->cells[0].source->page_index, 4u);

  // The message names the cell by its own index 7, not by its place in the list, and gives the
  // page counted from 1.
  job.inputs[0].page_range = "1-3";
  EXPECT_EQ(spy.plan(job).error().message(),
            "planner: cell 7 is pinned to page 5 of input 'a.pdf', which is outside its page range");
}

TEST(PageRangePlanner, Refusals) {
  Spy spy;
  auto in = input(1, 4, 100, 100, "a.pdf");
  in.page_range = "2-3";
  in.page_sizes_pt = {{1, 1}, {1, 1}, {1, 1}};
  EXPECT_EQ(spy.plan(nup_job(1, 1, {in})).error().message(),
            "planner: input 'a.pdf' has 3 recorded page sizes for 4 pages; a page range needs one per page");
  // Having no recorded sizes at all is accepted; only a list whose length differs from the page
  // count is refused.
  in.page_sizes_pt.clear();
  in.page_range = "5";
  EXPECT_EQ(spy.plan(nup_job(1, 1, {in})).error().kind(), core::CoreError::Kind::Input);
  in.page_range = "2-3";
  // Two pages are selected, so a planned page 3 has no real page to map back to.
  spy.placed = {{id_of(1), 3}};
  EXPECT_EQ(spy.plan(nup_job(1, 1, {in})).error().message(),
            "planner: planned page 3 is outside the 2 selected pages of the input");
  spy.placed = {{id_of(9), 1}};
  EXPECT_EQ(spy.plan(nup_job(1, 1, {in})).error().message(),
            "planner: planned cell references unknown input InputId(" + id_of(9).to_string() + ")");
  // With no cells to translate, the refusal below can come only from the shared id.
  spy.placed.clear();
  // Two inputs under one id would each read the other's selection.
  auto twin = input(1, 10, 100, 100, "b.pdf");
  twin.page_range = "9-10";
  EXPECT_EQ(spy.plan(nup_job(1, 1, {in, twin})).error().message(),
            "planner: input 'b.pdf' has the id " + id_of(1).to_string() +
                " of another input; a page range needs distinct ids");
}

}  // namespace
}  // namespace folv::plan
