#include "folv/plan/carry_over.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "folv/core/job.hpp"
#include "folv/core/json.hpp"
#include "folv/core/record.hpp"
#include "folv/plan/planner.hpp"

namespace folv::plan {
namespace {

// A step-and-repeat data merge as the layout before packing stored it: 21 cards of
// 85 × 55 mm, 3 × 7 on SRA3, each centred in its grid slot, a name 10 mm inside each card,
// a QR code on the last and a manual mark at the first card's lower-left corner.
core::Job stored_job(std::string_view name = "cards_laid_out_on_slots.json") {
  std::ifstream in(std::filesystem::path(FOLV_PLAN_GOLDEN_DIR) / name);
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
  // Planned as stored, the packed cards have left the first column's seven names, the
  // bottom row's two others and the QR code off their cards, and the plan says so.
  EXPECT_EQ(before->notices.size(), 10u);

  // Every name but the middle card's, which its slot and the block both centre, the QR
  // code and the mark move.
  EXPECT_EQ(carry_over_to_packed_cells(job).moved, 22u);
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
  EXPECT_EQ(carry_over_to_packed_cells(job).moved, 0u);
  EXPECT_EQ(core::to_json_text(job), carried);
}

// Six 85 × 55 mm tickets, 3 × 2 on A4, stored by the layout before packing: the top middle
// one placed by its own rectangle where its slot centred it, each with a name 10 mm in, the
// placed one with a QR code, and a manual mark at the first and at the placed ticket's
// lower-left corners.
TEST(CarryOver, AStoredJobsOwnRectangleKeepsItsPlacementsWhileTheOthersMove) {
  core::Job job = stored_job("override_laid_out_on_slots.json");
  const core::Job stored = job;
  // The other five names and the first mark move with their tickets.
  EXPECT_EQ(carry_over_to_packed_cells(job).moved, 6u);
  auto after = make_planner(job)->plan(job);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_TRUE(after->notices.empty());
  const auto& tickets = after->sheets[0].front;
  // The placed ticket stays where the job put it, its name, code and mark on it as stored.
  EXPECT_NEAR(tickets[1].trim_rect_pt.y, job.master_front.cells[1].rect_override_pt->y, 1e-6);
  const auto name = [](const core::Job& j, int i) { return std::get<core::field_binding::Overlay>(j.vdp->fields[i]); };
  EXPECT_EQ(core::to_json_text(name(job, 1)), core::to_json_text(name(stored, 1)));
  EXPECT_EQ(core::to_json_text(job.vdp->barcodes), core::to_json_text(stored.vdp->barcodes));
  EXPECT_EQ(core::to_json_text(job.master_front.marks.cut.manual_marks[1]),
            core::to_json_text(stored.master_front.marks.cut.manual_marks[1]));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(inside(name(job, i).rect_pt, tickets[i].trim_rect_pt)) << i;
  EXPECT_TRUE(inside(job.vdp->barcodes[0].rect_pt, tickets[1].trim_rect_pt));
  EXPECT_NEAR(job.master_front.marks.cut.manual_marks[0].x_pt, tickets[0].trim_rect_pt.x, 1e-6);

  // With the ticket below it placed by its rectangle too, the middle column holds no ticket
  // that packs: the others close up over the placed ones, and the plan is refused naming
  // the tickets and the sheet, never printed one over another. Nothing is carried.
  core::Job column = stored;
  core::Rect below = *column.master_front.cells[1].rect_override_pt;
  below.y -= 97 * 72 / 25.4;  // centred in the slot below, as the layout put it
  column.master_front.cells[4].rect_override_pt = below;
  auto refused = make_planner(column)->plan(column);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), ::testing::ContainsRegex("sheet 1 front: cells [0-9]+ and [0-9]+ overlap by"));
  EXPECT_EQ(carry_over_to_packed_cells(column).moved, 0u);
}

// The stored cards as the layout that stood the block at the gripper left them: every name
// 10 mm in on its card in the block standing on the bottom margin, which is now centred.
TEST(CarryOver, NamesLaidOutOnTheBlockAtTheGripperMoveWithItToTheCentre) {
  constexpr double kMm = 72 / 25.4;
  core::Job job = stored_job();
  carry_over_to_packed_cells(job);
  auto packed = make_planner(job)->plan(job);
  ASSERT_TRUE(packed && packed->block);
  const auto& cards = packed->sheets[0].front;
  ASSERT_EQ(packed->block->moves_from_gripper.size(), cards.size());
  // The block stood 13.5 mm lower there, every card alike.
  const double drop = packed->block->moves_from_gripper[0].dy;
  EXPECT_NEAR(drop / kMm, 13.5, 0.05);
  for (const CellMove& m : packed->block->moves_from_gripper) EXPECT_NEAR(m.dy, drop, 1e-9);
  // Each name 20 mm in on its card as it stood, which also holds it as centred.
  for (auto& binding : job.vdp->fields) std::get<core::field_binding::Overlay>(binding).rect_pt.y += 10 * kMm - drop;
  // The QR code 1 mm above the last card's foot as it stood: off that card as centred.
  core::Rect& code = job.vdp->barcodes[0].rect_pt;
  code.y = cards[20].trim_rect_pt.y - drop + 1 * kMm;
  job.master_front.marks.cut.manual_marks.clear();
  EXPECT_EQ(make_planner(job)->plan(job)->notices.size(), 1u);

  // Without the QR code nothing tells the blocks apart: every name lies on its card either
  // way. The job is left as it is, and says how far off its names print if laid out there.
  core::Job unsure = job;
  unsure.vdp->barcodes.clear();
  const std::string stored_text = core::to_json_text(unsure);
  const CarryOver doubt = carry_over_to_packed_cells(unsure);
  EXPECT_EQ(doubt.moved, 0u);
  EXPECT_NEAR(doubt.unsure_by_pt, drop, 1e-6);
  EXPECT_EQ(core::to_json_text(unsure), stored_text);

  const CarryOver carried = carry_over_to_packed_cells(job);
  EXPECT_EQ(carried.moved, 22u);
  EXPECT_EQ(carried.unsure_by_pt, 0);
  auto after = make_planner(job)->plan(job);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_TRUE(after->notices.empty());
  for (const auto& binding : job.vdp->fields) {
    const auto& field = std::get<core::field_binding::Overlay>(binding);
    const core::Rect& trim = cards[*field.cell_index].trim_rect_pt;
    EXPECT_NEAR(field.rect_pt.y - trim.y, 20 * kMm, 1e-6) << *field.cell_index;
  }
  EXPECT_NEAR(code.y - cards[20].trim_rect_pt.y, 1 * kMm, 1e-6);
  EXPECT_EQ(carry_over_to_packed_cells(job).moved, 0u);

  // Paper-centred, that layout centred the block as now: nothing is carried.
  core::Job centred = unsure;
  centred.gripper_anchor = core::GripperAnchor::PaperCentre;
  auto centred_plan = make_planner(centred)->plan(centred);
  ASSERT_TRUE(centred_plan && centred_plan->block);
  EXPECT_TRUE(centred_plan->block->moves_from_gripper.empty());
}

TEST(CarryOver, PlacementsOffTheirSlottedCardsAndUnplannableJobsStay) {
  core::Job job = stored_job();
  // A field in the sheet's margin belongs to no card, before or after the packing.
  auto& margin = std::get<core::field_binding::Overlay>(job.vdp->fields[0]);
  margin.rect_pt = {2, 2, 20, 10};
  job.vdp->fields.resize(1);
  job.vdp->barcodes.clear();
  job.master_front.marks.cut.manual_marks.clear();
  EXPECT_EQ(carry_over_to_packed_cells(job).moved, 0u);
  EXPECT_EQ(margin.rect_pt.x, 2);

  core::Job broken = stored_job();
  broken.inputs.clear();
  const std::string text = core::to_json_text(broken);
  EXPECT_EQ(carry_over_to_packed_cells(broken).moved, 0u);
  EXPECT_EQ(core::to_json_text(broken), text);
}

}  // namespace
}  // namespace folv::plan
