#include "cover_spine.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "folv/plan/page_assignment.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::id_of;
using testing::input;
using testing::shown;
using Pages = std::vector<std::string>;

// Points per millimetre: spines and thicknesses are set in mm, while rectangles are in points.
constexpr double mm = 72 / 25.4;

// The axis is set to Vertical because a cover spread is refused on Auto as well as on Horizontal.
// The two thicknesses are exact binary fractions, so spine sums such as 48 × 0.125 + 2 × 0.25 come
// out exact.
core::Job book_job(std::vector<core::Input> inputs) {
  core::Job job;
  job.binding = core::binding::PerfectBound{16};
  job.binding_axis = core::BindingAxis::Vertical;
  job.cover.source = core::CoverSource::MainInput;
  job.cover.cover_thickness_mm = 0.25;
  job.creep.paper_thickness_mm = 0.125;
  job.inputs = std::move(inputs);
  return job;
}

// Plans the body as its inputs' pages (padded by `padded`) and keeps the body job.
struct Body {
  std::uint32_t padded = 0;
  // Shared, not held by value: the planner made below copies the pointer, so what it stores is
  // still readable here after the planner is gone. Each plan made with the same Body overwrites
  // it.
  std::shared_ptr<core::Job> seen = std::make_shared<core::Job>();

  std::unique_ptr<Planner> planner() const {
    // `padded` is copied when the planner is made, so a test must set it before calling plan().
    return testing::fake([padded = padded, seen = seen](const core::Job& job) -> std::expected<Plan, core::CoreError> {
      *seen = job;
      // Only the page counts are filled in; the plan has no sheets, so these tests say nothing
      // about how the body is imposed.
      Plan plan;
      for (const auto& in : job.inputs) {
        // Reads back the range text written by the cover planner, so a wrong range shows up in the
        // page count and in the spine too.
        auto pages = input_selected_pages("", in);
        if (!pages) return std::unexpected(pages.error());
        plan.total_pages_used += static_cast<std::uint32_t>(pages->size());
      }
      plan.padded_pages = padded;
      return plan;
    });
  }
};

// Without a Body argument a fresh one is used, for tests that look only at the cover or the error.
std::expected<Plan, core::CoreError> plan(const core::Job& job, const Body& body = {}) {
  return CoverPlanner(body.planner()).plan(job);
}

// A sewn job with a cover source and a perfect-bound job without one both skip the cover: the two
// conditions are needed together.
TEST(CoverPlanner, OtherJobsPassStraightThrough) {
  auto sewn = book_job({input(1, 10)});
  sewn.binding = core::binding::SectionSewing{16};
  auto none = book_job({input(1, 10)});
  none.cover.source = core::CoverSource::None;
  for (const auto& job : {sewn, none}) {
    Body body;
    auto p = plan(job, body);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->cover);
    // The range is still empty, so the body planner got the input with no page taken out.
    EXPECT_EQ(body.seen->inputs[0].page_range, "");
  }
}

TEST(CoverPlanner, MainInputGivesItsFirstAndLastPage) {
  Body body;
  auto p = plan(book_job({input(1, 100, 420, 595)}), body);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(body.seen->inputs.size(), 1u);
  // Pages 1 and 100 go to the cover, which leaves 98 pages for the body.
  EXPECT_EQ(body.seen->inputs[0].page_range, "2-99");
  ASSERT_TRUE(p->cover);
  EXPECT_EQ(p->cover->sheet.index, 0u);
  EXPECT_EQ(shown(p->cover->sheet.front), (Pages{"1:100", "1:1"}));  // back cover left, front cover right
  EXPECT_EQ(shown(p->cover->sheet.back), (Pages{"-", "-"}));
  EXPECT_EQ(p->cover->body_pages, 98u);

  // The cover pages are the first and last of the whole job, not of one input. Both single-page
  // inputs are used up by the cover and drop out of the body.
  auto three = book_job({input(1, 1), input(2, 40), input(3, 1)});
  p = plan(three, body);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(body.seen->inputs.size(), 1u);
  EXPECT_EQ(body.seen->inputs[0].id, id_of(2));
  EXPECT_EQ(body.seen->inputs[0].page_range, "1-40");
  EXPECT_EQ(shown(p->cover->sheet.front), (Pages{"3:1", "1:1"}));

  // The job's own range is applied first: of 3, 5, 7, 8, 9 the cover takes 3 and 9, and the body
  // keeps the rest under their original numbers.
  auto ranged = book_job({input(1, 10)});
  ranged.imposition.page_range = "3,5,7-9";
  p = plan(ranged, body);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->cover->sheet.front), (Pages{"1:9", "1:3"}));
  EXPECT_EQ(body.seen->inputs[0].page_range, "5,7-8");

  EXPECT_EQ(plan(book_job({input(1, 1), input(2, 1)})).error().message(),
            "planner: a cover from the main input needs at least 3 pages (front cover, body, back cover), got 2");
}

TEST(CoverPlanner, SeparateFileGivesFourPagesAndNoBody) {
  // The cover file has five pages, one more than needed; the fifth is not used.
  auto job = book_job({input(1, 8), input(2, 5, 100, 100, "cover.pdf")});
  job.cover.source = core::CoverSource::Separate;
  job.cover.separate_input = id_of(2);
  Body body;
  auto p = plan(job, body);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(body.seen->inputs.size(), 1u);
  EXPECT_EQ(body.seen->inputs[0].id, id_of(1));
  // Outside: outer back (page 4) left, outer front (page 1) right; inside: inside back
  // (page 3) behind the left panel, inside front (page 2) behind the right one.
  EXPECT_EQ(shown(p->cover->sheet.front), (Pages{"2:4", "2:1"}));
  EXPECT_EQ(shown(p->cover->sheet.back), (Pages{"2:3", "2:2"}));

  // Read right to left, the front cover is the left panel, and the inside pages swap with it so
  // that each stays behind its own outer page.
  job.reading_direction = core::ReadingDirection::Rtl;
  p = plan(job);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->cover->sheet.front), (Pages{"2:1", "2:4"}));
  EXPECT_EQ(shown(p->cover->sheet.back), (Pages{"2:2", "2:3"}));

  struct Case {
    core::Job job;
    std::string text;
  };
  auto short_file = job;
  short_file.inputs[1].pages = 3;
  auto unnamed = job;
  unnamed.cover.separate_input.reset();
  auto stray = job;
  stray.cover.separate_input = id_of(7);
  auto alone = job;
  alone.inputs.erase(alone.inputs.begin());
  for (const Case& c : {
           Case{short_file,
                "the separate cover file 'cover.pdf' needs 4 pages (outer front, inside front, inside back, outer "
                "back), got 3"},
           Case{unnamed, "the cover source is a separate file but no cover input is selected"},
           Case{stray, "the separate cover input " + debug_input_id(id_of(7)) + " is not part of the job"},
           Case{alone, "the job has no body pages: every input other than the separate cover is empty"},
       }) {
    EXPECT_EQ(plan(c.job).error().message(), "planner: " + c.text);
  }
}

// Half leaves round up: 96 pages are 48 leaves, 6 + 0.5 = 6.5 mm, and 97 pages are 49 leaves,
// 6.125 + 0.5 = 6.625 mm. A manual spine replaces the sum, and a manual 0 counts as set.
TEST(CoverPlanner, SpineCountsTheBodysLeaves) {
  struct Case {
    std::uint32_t body, padded;
    std::optional<double> manual;
    double spine_mm;
  };
  // 2 × 0.25 mm of cover and 0.125 mm for every leaf of two pages.
  for (const Case& c : {Case{96, 0, std::nullopt, 6.5}, Case{96, 6, std::nullopt, 6.5},
                        Case{97, 0, std::nullopt, 6.625}, Case{96, 0, 0.0, 0}, Case{96, 0, 12.5, 12.5}}) {
    auto job = book_job({input(1, c.body + 2, 420, 595)});
    job.cover.manual_spine_mm = c.manual;
    Body body;
    body.padded = c.padded;
    // Two more pages than the body needs, for the cover to take, and fewer by the padding the body
    // planner will report. With 6 padded, 92 pages leave 90, and 90 + 6 make the 96 expected.
    job.inputs[0].pages = c.body - c.padded + 2;
    auto p = plan(job, body);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->cover->body_pages, c.body);
    EXPECT_DOUBLE_EQ(p->cover->spine_mm, c.spine_mm) << c.body;
    // The spine is the space between the two trims, with no cell of its own.
    const double gap = p->cover->sheet.front[1].trim_rect_pt.x -
                       (p->cover->sheet.front[0].trim_rect_pt.x + p->cover->sheet.front[0].trim_rect_pt.w);
    EXPECT_NEAR(gap, c.spine_mm * mm, 1e-9);
  }
}

TEST(CoverPlanner, CoverGeometryWithBleed) {
  auto job = book_job({input(1, 10, 420, 595)});
  job.cover.manual_spine_mm = 12.5;
  job.bleed.mode = core::BleedMode::Symmetric;
  job.bleed.manual = {8.5, 8.5, 8.5, 8.5};
  auto p = plan(job);
  ASSERT_TRUE(p) << p.error().message();
  const CoverPlan& cover = *p->cover;
  // 12.5 mm is 35.433 pt, so the width is 8.5 + 420 + 35.433 + 420 + 8.5. The trim leaves out the
  // two outer bleeds, and the right panel starts at 8.5 + 420 + 35.433.
  EXPECT_DOUBLE_EQ(cover.media_size_pt.w, 892.4330708661417);
  EXPECT_EQ(cover.media_size_pt.h, 612);
  EXPECT_EQ(cover.trim_rect_pt.x, 8.5);
  EXPECT_DOUBLE_EQ(cover.trim_rect_pt.w, 875.4330708661417);
  const PlacedCell& left = cover.sheet.front[0];
  const PlacedCell& right = cover.sheet.front[1];
  EXPECT_EQ(left.trim_rect_pt.x, 8.5);
  EXPECT_EQ(left.trim_rect_pt.w, 420);
  EXPECT_DOUBLE_EQ(right.trim_rect_pt.x, 463.93307086614175);
  // Each cell runs from its sheet edge to the spine, over the full height.
  EXPECT_EQ(left.cell_rect_pt.x, 0);
  EXPECT_EQ(left.cell_rect_pt.w, 428.5);
  EXPECT_EQ(left.cell_rect_pt.h, 612);
  EXPECT_DOUBLE_EQ(right.cell_rect_pt.x + right.cell_rect_pt.w, cover.media_size_pt.w);
  // The panels have no bleed towards the spine, only at the outer edges.
  EXPECT_EQ(left.bleed.right, 0);
  EXPECT_EQ(right.bleed.left, 0);
  EXPECT_EQ(right.bleed.right, 8.5);
  EXPECT_FALSE(cover.separate_output_pdf);
}

TEST(CoverPlanner, InsideCellsBehindThePanels) {
  auto job = book_job({input(1, 8), input(2, 4, 420, 595)});
  job.cover.source = core::CoverSource::Separate;
  job.cover.separate_input = id_of(2);
  job.cover.manual_spine_mm = 10;
  job.bleed.mode = core::BleedMode::PerSide;
  // Four different values, in the order top, right, bottom, left, so that a swapped side shows up
  // in the checks.
  job.bleed.manual = {10, 7, 2, 3};

  // Long edge on a cover wider than high: across the height, x and the side bleeds stay.
  job.duplex = core::Duplex::LongEdge;
  auto p = plan(job);
  ASSERT_TRUE(p) << p.error().message();
  const auto& front = p->cover->sheet.front;
  const auto& back = p->cover->sheet.back;
  EXPECT_EQ(shown(back), (Pages{"2:3", "2:2"}));
  EXPECT_EQ(back[0].trim_rect_pt.x, front[0].trim_rect_pt.x);
  EXPECT_EQ(back[0].trim_rect_pt.y, 10);  // 607 − 2 − 595
  EXPECT_EQ(back[0].bleed.left, 3);
  EXPECT_EQ(back[0].bleed.top, 10);

  // Short edge: across the width; the cell behind the right panel comes first.
  job.duplex = core::Duplex::ShortEdge;
  p = plan(job);
  ASSERT_TRUE(p);
  const auto& turned = p->cover->sheet.back;
  EXPECT_EQ(shown(turned), (Pages{"2:2", "2:3"}));
  EXPECT_EQ(turned[0].cell_index, 0u);
  // The right panel's 7 pt outer bleed is now on the left, so the mirrored trim starts there; the
  // spine sides stay without bleed.
  EXPECT_NEAR(turned[0].trim_rect_pt.x, 7, 1e-9);
  EXPECT_EQ(turned[0].bleed.left, 7);
  EXPECT_EQ(turned[0].bleed.right, 0);
  EXPECT_EQ(turned[1].bleed.right, 3);
  EXPECT_EQ(turned[1].bleed.left, 0);
  EXPECT_EQ(turned[1].cell_index, 1u);
}

TEST(CoverPlanner, CoverPagesShareTheFrontCoversSize) {
  auto job = book_job({input(1, 3)});
  // Page 2 belongs to the body, so its size does not matter. A difference of 0.4 pt between the
  // cover pages is accepted and one of 1 pt is refused.
  job.inputs[0].page_sizes_pt = {{420, 595}, {100, 100}, {420.4, 595}};
  EXPECT_TRUE(plan(job));
  job.inputs[0].page_sizes_pt = {{420, 595}, {100, 100}, {421, 595}};
  EXPECT_EQ(plan(job).error().message(),
            "planner: cover pages differ in size: the front cover is 420.00 x 595.00 pt, page 3 is 421.00 x 595.00 pt");
}

TEST(CoverPlanner, SettingsAreCheckedFirst) {
  struct Case {
    double cover, paper;
    std::optional<double> spine;
    core::BindingAxis axis;
    std::string text;
  };
  using A = core::BindingAxis;
  for (const Case& c : {
           Case{0, 0.1, std::nullopt, A::Vertical, "cover thickness must be a positive number of mm, got 0"},
           Case{NAN, 0.1, std::nullopt, A::Vertical, "cover thickness must be a positive number of mm, got NaN"},
           Case{0.2, 0.1, -1.0, A::Vertical, "manual spine width must be 0 mm or more, got -1"},
           Case{0.2, 0, 5.0, A::Vertical,
                "paper thickness must be a positive number of mm to compute the spine, got 0"},
           Case{0.2, 0.1, std::nullopt, A::Horizontal,
                "a cover spread needs a vertical spine; set the binding axis to Vertical"},
           Case{0.2, 0.1, std::nullopt, A::Auto,
                "a cover spread needs a vertical spine; set the binding axis to Vertical"},
       }) {
    // The first and last pages differ in size, which would be refused by itself; getting the
    // settings' message instead shows that those checks come first.
    auto job = book_job({input(1, 10, 200, 100), input(2, 10, 200, 100), input(3, 10, 100, 200)});
    job.cover.cover_thickness_mm = c.cover;
    job.creep.paper_thickness_mm = c.paper;
    job.cover.manual_spine_mm = c.spine;
    job.binding_axis = c.axis;
    EXPECT_EQ(plan(job).error().message(), "planner: " + c.text);
  }
  auto unreadable = book_job({input(1, 10)});
  // Not a page range: the error from reading it must keep its Input kind.
  unreadable.inputs[0].page_range = "x";
  EXPECT_EQ(plan(unreadable).error().kind(), core::CoreError::Kind::Input);
}

TEST(RestrictJobPages, KeepsListedInputsWithTheirPagesAsRanges) {
  auto job = book_job({input(1, 9), input(2, 4), input(3, 4)});
  // Input 2 is listed with no pages and input 3 is not listed; both are dropped.
  const PageSelections selections{{id_of(1), {1, 2, 3, 5, 7, 8}}, {id_of(2), {}}};
  core::Job body = restrict_job_pages(job, selections);
  ASSERT_EQ(body.inputs.size(), 1u);
  EXPECT_EQ(body.inputs[0].page_range, "1-3,5,7-8");
  for (const auto& [pages, text] : std::vector<std::pair<std::vector<std::uint32_t>, std::string>>{
           {{3, 2, 1}, "3,2,1"}, {{4}, "4"}, {{4, 5, 5, 6}, "4-5,5-6"}}) {
    // Order and repeats survive, since only pages rising by one are joined: 3, 2, 1 stays a list,
    // and the second 5 in 4, 5, 5, 6 starts a new range.
    EXPECT_EQ(restrict_job_pages(job, {{id_of(2), pages}}).inputs[0].page_range, text);
  }
}

}  // namespace
}  // namespace folv::plan
