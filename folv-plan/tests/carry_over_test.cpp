#include "folv/plan/carry_over.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "folv/core/json.hpp"
#include "folv/core/record.hpp"
#include "folv/plan/planner.hpp"

namespace folv::plan {
namespace {

// A step-and-repeat data merge as the layout before packing stored it: 21 cards of
// 85 × 55 mm, 3 × 7 on SRA3, each centred in its grid slot, a name 10 mm inside each card,
// a QR code on the last and a manual mark at the first card's lower-left corner.
core::Job stored_job() {
  std::ifstream in(std::filesystem::path(FOLV_PLAN_GOLDEN_DIR) / "cards_laid_out_on_slots.json");
  std::stringstream text;
  text << in.rdbuf();
  auto tree = core::parse_json(text.str());
  EXPECT_TRUE(tree);
  auto job = core::read_json<core::Job>(*tree);
  EXPECT_TRUE(job) << job.error().text;
  return job ? std::move(*job) : core::Job{};
}

bool inside(const core::Rect& box, const core::Rect& trim) {
  return box.x >= trim.x && box.y >= trim.y && box.x + box.w <= trim.x + trim.w && box.y + box.h <= trim.y + trim.h;
}

TEST(CarryOver, AStoredJobsFieldsMarkAndBarcodeMoveOntoTheirPackedCards) {
  core::Job job = stored_job();
  ASSERT_EQ(job.vdp->fields.size(), 21u);
  auto before = make_planner(job)->plan(job);
  ASSERT_TRUE(before) << before.error().message();
  // Planned as stored, the packed cards have left the first column's seven names and the
  // QR code off their cards, and the plan says so.
  EXPECT_EQ(before->notices.size(), 8u);

  EXPECT_EQ(carry_over_to_packed_cells(job), 23u);
  auto after = make_planner(job)->plan(job);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_TRUE(after->notices.empty());
  const auto& cards = after->sheets[0].front;
  for (const auto& binding : job.vdp->fields) {
    const auto& field = std::get<core::field_binding::Overlay>(binding);
    const core::Rect& trim = cards[*field.cell_index].trim_rect_pt;
    EXPECT_TRUE(inside(field.rect_pt, trim)) << *field.cell_index;
    // Still 10 mm in from the card's lower-left corner.
    EXPECT_NEAR(field.rect_pt.x - trim.x, 10 * 72 / 25.4, 1e-6);
    EXPECT_NEAR(field.rect_pt.y - trim.y, 10 * 72 / 25.4, 1e-6);
  }
  EXPECT_TRUE(inside(job.vdp->barcodes[0].rect_pt, cards[20].trim_rect_pt));
  const auto& mark = job.master_front.marks.cut.manual_marks[0];
  EXPECT_NEAR(mark.x_pt, cards[0].trim_rect_pt.x, 1e-6);
  EXPECT_NEAR(mark.y_pt, cards[0].trim_rect_pt.y, 1e-6);

  // Laid out on the packed cards, the job stays as it is.
  const std::string carried = core::to_json_text(job);
  EXPECT_EQ(carry_over_to_packed_cells(job), 0u);
  EXPECT_EQ(core::to_json_text(job), carried);
}

TEST(CarryOver, PlacementsOffTheirSlottedCardsAndUnplannableJobsStay) {
  core::Job job = stored_job();
  // A field in the sheet's margin belongs to no card, before or after the packing.
  auto& margin = std::get<core::field_binding::Overlay>(job.vdp->fields[0]);
  margin.rect_pt = {2, 2, 20, 10};
  job.vdp->fields.resize(1);
  job.vdp->barcodes.clear();
  job.master_front.marks.cut.manual_marks.clear();
  EXPECT_EQ(carry_over_to_packed_cells(job), 0u);
  EXPECT_EQ(margin.rect_pt.x, 2);

  core::Job broken = stored_job();
  broken.inputs.clear();
  const std::string text = core::to_json_text(broken);
  EXPECT_EQ(carry_over_to_packed_cells(broken), 0u);
  EXPECT_EQ(core::to_json_text(broken), text);
}

}  // namespace
}  // namespace folv::plan
