/*
 * Checks the command that converts a rectangle given in back-side coordinates to the front frame
 * of a sheet. A small two-page job is built from fixed JSON, stored in the harness's job store,
 * and then named by id in the command call, so the job must be stored before the call. Replies are
 * compared as exact text, both for the mirrored rectangles and for the refusals.
 */
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
using core::Json;
using testing::CommandHarness;

struct Sheet {
  double w;
  double h;
  core::Orientation orientation;
};

// A two-page input on a sheet of its own, one page a side.
core::Job two_page_job(const core::Ulid& id, Sheet sheet) {
  // Both results are dereferenced unchecked, so the literal must stay valid JSON that reads as a
  // job. Its 1 × 1 sheet, zero id, Auto orientation and empty inputs are placeholders, replaced
  // below.
  core::Job job = *core::read_json<core::Job>(*core::parse_json(R"({"id":"00000000000000000000000000",
    "name":"j","sheet":{"id":"00000000000000000000000000","library":"Custom","name":"s","width_pt":1,"height_pt":1,
    "printable_margins_pt":{"top":0,"right":0,"bottom":0,"left":0}},"orientation":"Auto",
    "margins":{"top":0,"right":0,"bottom":0,"left":0},"gutter":{"h":0,"v":0},
    "bleed":{"mode":"Symmetric","manual":{"top":0,"right":0,"bottom":0,"left":0},"retain_trim_size":true,"auto_bleed":"None"},
    "binding":"None","cover":{"source":"None","separate_output_pdf":false,"cover_thickness_mm":0.2},
    "creep":{"method":"None","paper_thickness_mm":0.1},
    "imposition":{"kind":{"type":"n_up","cols":1,"rows":1},"overflow":"PadBlanks","page_range":"all"},
    "master_front":{"cells":[],"marks":{"cut":{"inner_cell_mode":"Auto","manual_marks":[]},"color_bars":[]}},
    "back_is_derived":true,"inputs":[],"color":{"mode":"PassThrough","output_profile":"coated-fogra39",
    "intent":"Relative","bpc":false,"convert_spots":false,"flavour":"Pdf17"}})"));
  job.id = id;
  job.sheet.width_pt = sheet.w;
  job.sheet.height_pt = sheet.h;
  job.orientation = sheet.orientation;
  job.inputs.push_back(core::Input{.id = core::Ulid::generate(),
                                   .filename = "two.pdf",
                                   .pages = 2,
                                   .page_size_pt = {200, 200},
                                   .page_size_detected = true});
  return job;
}

class BackToFront : public ::testing::Test {
 protected:
  // Stores the job anew on each call, so a test can change a job and convert again under the same
  // id.
  CommandResult convert(const core::Job& job, Json rect, std::uint32_t sheet = 1) {
    harness.state().jobs().put(job);
    return harness.call("plan_back_to_front_rect",
                        {{"id", job.id.to_string()}, {"sheet", sheet}, {"rect", std::move(rect)}});
  }

  CommandHarness harness;
  core::Ulid id = core::Ulid::generate();
};

TEST_F(BackToFront, MirrorsAcrossTheFlipOfTheSheet) {
  const Sheet portrait{600, 800, core::Orientation::Portrait};
  const Sheet landscape{800, 600, core::Orientation::Landscape};
  struct Case {
    Sheet sheet;
    core::Duplex duplex;
    const char* expected;
  };
  // The flip's axis depends on orientation as well as on the duplex edge. Portrait on the long
  // edge mirrors x: 600 - 10 - 100 = 490, with y kept. Landscape on the long edge mirrors y: 600 -
  // 20 - 50 = 530, with x kept. The size stays the same.
  const Case cases[] = {
      {portrait, core::Duplex::LongEdge, R"({"x":490.0,"y":20.0,"w":100.0,"h":50.0})"},
      {portrait, core::Duplex::ShortEdge, R"({"x":10.0,"y":730.0,"w":100.0,"h":50.0})"},
      {landscape, core::Duplex::LongEdge, R"({"x":10.0,"y":530.0,"w":100.0,"h":50.0})"},
      {landscape, core::Duplex::ShortEdge, R"({"x":690.0,"y":20.0,"w":100.0,"h":50.0})"},
  };
  for (const auto& c : cases) {
    core::Job job = two_page_job(id, c.sheet);
    job.duplex = c.duplex;
    auto reply = convert(job, {{"x", 10}, {"y", 20}, {"w", 100}, {"h", 50}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, c.expected);
    // The array form reads like the object form.
    EXPECT_EQ(*convert(job, {10, 20, 100, 50}), c.expected);
  }
}

TEST_F(BackToFront, RefusesWhatHasNoMirror) {
  const Sheet portrait{600, 800, core::Orientation::Portrait};
  core::Job duplex = two_page_job(id, portrait);
  duplex.duplex = core::Duplex::LongEdge;
  const Json rect = {0, 0, 1, 1};

  // Sheets count from 1, and in duplex the two pages share one sheet, so 0 and 2 lie just outside
  // the range.
  EXPECT_EQ(convert(duplex, rect, 0).error(), "Sheet 0 is out of range (plan has 1 sheets)");
  EXPECT_EQ(convert(duplex, rect, 2).error(), "Sheet 2 is out of range (plan has 1 sheets)");

  // Sheet 1 is in range and duplex here, which leaves the detached master as the reason for
  // refusal.
  core::Job detached = duplex;
  detached.master_back = detached.master_front;
  detached.back_is_derived = false;
  EXPECT_EQ(convert(detached, rect).error(),
            "The back master is detached: its rects are stored in the back frame, nothing to convert");

  core::Job simplex = two_page_job(id, portrait);
  EXPECT_EQ(convert(simplex, rect).error(), "Sheet 1 has no back side");

  // This id is freshly generated and never stored, so the lookup itself fails; the call bypasses
  // convert, which would store a job first.
  const std::string unknown = core::Ulid::generate().to_string();
  EXPECT_EQ(harness.error("plan_back_to_front_rect", {{"id", unknown}, {"sheet", 1}, {"rect", rect}}),
            "Job not found: " + unknown);
}

}  // namespace
}  // namespace folvane
