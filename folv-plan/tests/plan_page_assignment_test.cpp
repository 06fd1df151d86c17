/*
 * Checks how range text becomes a list of page numbers, how such a list is stretched to the length
 * a layout needs, and how pages land in cells. The overflow rule decides what fills the extra
 * places, and under Error a list that needs extending is refused with a message carrying the
 * caller's label. Pinned cells then override the default page when a grid is filled. Page numbers
 * count from 1, while the source stored in a master cell holds an index from 0.
 */
#include "folv/plan/page_assignment.hpp"

#include <gtest/gtest.h>

#include "pinned_cells.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::id_of;
using testing::input;
using P = core::OverflowPolicy;

// Five positions go up to the next multiple of 4, which is 8, so each rule has three places to
// append. Ask gives the same blanks as PadBlanks here.
TEST(PageAssignment, PadToMultiple) {
  struct Case {
    P rule;
    std::vector<Position> appended;
  };
  const std::vector<Position> five{1, 2, 3, 4, 5};
  for (const Case& c : {Case{P::Ask, {{}, {}, {}}}, Case{P::PadBlanks, {{}, {}, {}}}, Case{P::RepeatLast, {5, 5, 5}},
                        Case{P::CyclePages, {1, 2, 3}}}) {
    // The list is extended in place, so each rule needs a fresh copy of the five positions.
    auto list = five;
    ASSERT_TRUE(pad_to_multiple(list, 4, c.rule, "L"));
    EXPECT_EQ(std::vector<Position>(list.begin() + 5, list.end()), c.appended);
  }
  auto list = five;
  EXPECT_EQ(pad_to_multiple(list, 4, P::Error, "Booklet").error().message(),
            "planner: Booklet: page count 5 is not a multiple of 4 and the overflow rule is Error");
  // Zero is already a multiple of 4: an empty list passes even under Error and stays empty.
  std::vector<Position> empty;
  EXPECT_TRUE(pad_to_multiple(empty, 4, P::Error, "L"));
  EXPECT_TRUE(empty.empty());
}

TEST(PageAssignment, FillSlotsByRule) {
  const PageRef a{id_of(1), 1}, b{id_of(1), 2};
  struct Case {
    P rule;
    std::vector<SlotEntry> want;
  };
  // RepeatLast and CyclePages leave the blank in slot 1 alone and extend only the end. The
  // CyclePages row fits taking slot k from slot k modulo 2, the third argument: slot 3 repeats the
  // blank of slot 1, slot 4 repeats a.
  for (const Case& c : {Case{P::PadBlanks, {a, {}, b, {}, {}}}, Case{P::RepeatLast, {a, {}, b, b, b}},
                        Case{P::CyclePages, {a, {}, b, {}, a}}}) {
    std::vector<SlotEntry> contents{a, {}, b};
    ASSERT_TRUE(fill_slots(contents, 5, 2, {}, c.rule, "L"));
    EXPECT_EQ(contents, c.want);
  }
  std::vector<SlotEntry> contents{a};
  EXPECT_EQ(
      fill_slots(contents, 4, 1, {}, P::Error, "NUp { cols: 2, rows: 2 }").error().message(),
      "planner: NUp { cols: 2, rows: 2 }: page count 1 cannot be extended to 4 slots and the overflow rule is Error");
  EXPECT_TRUE(fill_slots(contents, 1, 1, {}, P::Error, "L"));
}

TEST(PageAssignment, RepeatPagesFillBlanksFirstWhateverTheRule) {
  const PageRef a{id_of(1), 1}, r1{id_of(2), 1}, r2{id_of(2), 2};
  // The blank in slot 1 takes r1, then slots 3 to 5 go on round the list with r2, r1, r2. With
  // repeat pages at hand the Error rule has nothing to refuse.
  std::vector<SlotEntry> contents{a, {}, a};
  ASSERT_TRUE(fill_slots(contents, 6, 3, {r1, r2}, P::Error, "L"));
  EXPECT_EQ(contents, (std::vector<SlotEntry>{a, r1, a, r2, r1, r2}));
}

TEST(PageAssignment, SelectedPages) {
  auto in = input(1, 10);
  EXPECT_EQ(*input_selected_pages("", in), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Order and repeats in the text are kept, as one page may be wanted several times.
  EXPECT_EQ(*input_selected_pages("5,1,1", in), (std::vector<std::uint32_t>{5, 1, 1}));
  // A range of spaces counts as no range, so the text passed in applies. Once the input has a real
  // range, that range wins over the argument.
  in.page_range = "  ";
  EXPECT_EQ(*input_selected_pages("9-", in), (std::vector<std::uint32_t>{9, 10}));
  in.page_range = "2-3";
  EXPECT_EQ(*input_selected_pages("9-", in), (std::vector<std::uint32_t>{2, 3}));
}

TEST(PageAssignment, SelectionErrors) {
  auto in = input(1, 10, 100, 100, "a.pdf");
  EXPECT_EQ(input_selected_pages("12", in).error().message(),
            "input 'a.pdf': page 12 is out of range (the input has 10 pages)");
  // A range past the input is the input's error, however wide it is.
  EXPECT_EQ(input_selected_pages("1-5000000", in).error().message(),
            "input 'a.pdf': page 5000000 is out of range (the input has 10 pages)");
  EXPECT_EQ(input_selected_pages("x", in).error().kind(), core::CoreError::Kind::Input);
  for (const char* zero : {"0", "0-3", "0-"}) {
    auto r = input_selected_pages(zero, in);
    ASSERT_FALSE(r) << zero;
    EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Input);
  }
  // Four open ranges over a million pages would be 4000000, but the message reports 2000000:
  // counting ends with the term that passes the limit.
  in.pages = 1'000'000;
  std::string wide = "1-";
  for (int i = 0; i < 3; ++i) wide += ",1-";
  EXPECT_EQ(input_selected_pages(wide, in).error().message(),
            "planner: input 'a.pdf' has 2000000 pages to plan; at most 1000000 pages of one input can be planned");
  in.pages = 1'000'001;
  EXPECT_EQ(input_selected_pages("", in).error().kind(), core::CoreError::Kind::Planner);
}

TEST(PageAssignment, PinnedCells) {
  core::Master master;
  master.cells.resize(2);
  master.cells[1].is_manual_override = true;
  master.cells[1].source = core::CellSource{id_of(7), 0};
  const auto pinned = collect_pinned_cells(master, 0, 4);
  ASSERT_EQ(pinned.size(), 1u);
  EXPECT_EQ(pinned[0].input, id_of(7));
  EXPECT_EQ(pinned[0].cell_index, 1u);
  EXPECT_EQ(pinned[0].page, 1u);
  // Adding 1 to the largest 32-bit index would wrap round to page 0, so the page number stays at
  // the maximum.
  master.cells[1].source->page_index = 4294967295u;
  EXPECT_EQ(pinned_page(master.cells[1])->page, 4294967295u);
  // A source alone does not pin a cell; the override flag must be set as well.
  master.cells[1].is_manual_override = false;
  EXPECT_FALSE(pinned_page(master.cells[1]));
}

TEST(PageAssignment, GridIteratorPlacesPinnedOrDefaultPages) {
  core::Job job = testing::nup_job(2, 1, {input(1, 3), input(2, 1)});
  job.master_front.cells.resize(2);
  job.master_front.cells[1].is_manual_override = true;
  job.master_front.cells[1].source = core::CellSource{id_of(2), 0};
  const InputIndex index(job.inputs);
  const std::vector<core::Rect> slots{{0, 0, 100, 100}, {100, 0, 100, 100}};
  auto cells = collect_placed_cells(slots, job.master_front, job, index, {id_of(1), 3});
  ASSERT_TRUE(cells);
  EXPECT_EQ(testing::shown(*cells), (std::vector<std::string>{"1:3", "2:1"}));
  EXPECT_FALSE((*cells)[0].is_manual_override);
  EXPECT_TRUE((*cells)[1].is_manual_override);
  EXPECT_EQ((*cells)[1].cell_index, 1u);
  // A pin to an input the job does not have fails the whole call instead of leaving the slot
  // blank.
  job.master_front.cells[1].source->input_id = id_of(9);
  EXPECT_EQ(collect_placed_cells(slots, job.master_front, job, index, {id_of(1), 3}).error().kind(),
            core::CoreError::Kind::Planner);
}

}  // namespace
}  // namespace folv::plan
