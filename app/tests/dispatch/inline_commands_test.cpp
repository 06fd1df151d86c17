#include <array>

#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "export/numbered_pages.hpp"
#include "folvane/dispatch/inline_commands.hpp"

namespace folvane {
namespace {

using folv::core::Json;
using testing::CommandHarness;

const Json kZeroSides = {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}};

// The cell a new job takes from a first file that fits it: it fills its slot, turns as its
// page suits and places the page at its own size, as the slots past it do.
Json actual_size_cell(int index) {
  return {{"index", index},
          {"rect_pt", {{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}},
          {"rotation_deg", -1},
          {"mirror_h", false},
          {"mirror_v", false},
          {"source", nullptr},
          {"is_manual_override", false},
          {"hidden", false},
          {"rect_override_pt", nullptr},
          {"fit_mode", "ActualSize"},
          {"content_scale_pct", nullptr}};
}

// The new job's JSON form with its two ids.
Json default_job(const std::string& id, const std::string& sheet_id) {
  return {
      {"id", id},
      {"name", "Untitled Job"},
      {"sheet",
       {{"id", sheet_id},
        {"library", "IsoA"},
        {"name", "A3"},
        {"width_pt", 841.8897637795277},
        {"height_pt", 1190.5511811023623},
        {"printable_margins_pt", kZeroSides},
        {"notes", nullptr}}},
      {"orientation", "Auto"},
      {"margins", kZeroSides},
      {"gutter", {{"h", 0}, {"v", 0}}},
      {"bleed",
       {{"mode", "AutoFromTrimBleedBox"}, {"manual", kZeroSides}, {"retain_trim_size", true}, {"auto_bleed", "None"}}},
      {"duplex", nullptr},
      {"duplex_picked", false},
      {"binding", "None"},
      {"cover",
       {{"source", "MainInput"},
        {"separate_input", nullptr},
        {"separate_output_pdf", false},
        {"manual_spine_mm", nullptr},
        {"cover_thickness_mm", 0.2}}},
      {"creep", {{"method", "None"}, {"paper_thickness_mm", 0.1}, {"manual_total_override_mm", nullptr}}},
      {"binding_axis", "Auto"},
      {"reading_direction", "Ltr"},
      {"gripper_anchor", "GripperSide"},
      {"half_form", "None"},
      {"imposition",
       {{"kind", {{"type", "n_up"}, {"cols", 2}, {"rows", 1}, {"sheet_order", Json::array()}}},
        {"overflow", "PadBlanks"},
        {"page_range", "all"}}},
      {"master_front",
       {{"cells", Json::array()},
        {"marks",
         {{"cut",
           {{"corner_marks", nullptr},
            {"full_sheet_lines", nullptr},
            {"inner_cell_mode", "Auto"},
            {"manual_marks", Json::array()}}},
          {"registration", nullptr},
          {"color_bars", Json::array()},
          {"fold", nullptr},
          {"slug", nullptr}}}}},
      {"master_back", nullptr},
      {"back_is_derived", true},
      {"inputs", Json::array()},
      {"vdp", nullptr},
      {"target_sheets", nullptr},
      {"printer_profile", nullptr},
      {"color",
       {{"mode", "PassThrough"},
        {"output_profile", "coated-fogra39"},
        {"intent", "Relative"},
        {"bpc", false},
        {"tac_limit_pct", nullptr},
        {"convert_spots", false},
        {"flavour", "Pdf17"}}},
  };
}

TEST(InlineCommands, NewJobsCarryTheDefaultsAndIdsOfTheirOwn) {
  CommandHarness harness;
  const std::string first = harness.new_job();
  const std::string second = harness.new_job();
  ASSERT_NE(first, second);

  const auto first_text = *harness.call("job_get", {{"id", first}});
  // The sheet size is 297 × 420 mm at 72 / 25.4 points per millimetre, the factor first.
  EXPECT_NE(first_text.find("\"width_pt\":841.8897637795277,"), std::string::npos) << first_text;
  const Json a = *folv::core::parse_json(first_text);
  const Json b = harness.ok("job_get", {{"id", second}});
  EXPECT_NE(a["sheet"]["id"], b["sheet"]["id"]);
  EXPECT_NE(a["sheet"]["id"], first);
  EXPECT_EQ(a, default_job(first, a["sheet"]["id"]));
  EXPECT_EQ(b, default_job(second, b["sheet"]["id"]));
}

// A new job prints the pages of its first file at their own size where they fit their
// cells, an A5 file as an A4 one: two side by side on the A3 sheet, not an A5 page blown up
// to fill half of it; it keeps the scale as one cell. A US Letter page does not fit: the
// job keeps no cell, and its pages are fitted.
TEST(InlineCommands, ANewJobTakesItsScaleFromItsFirstFile) {
  struct Case {
    double w_mm, h_mm;
    Json cells;
    double scale;
  };
  const Case cases[] = {{148, 210, Json::array({actual_size_cell(0)}), 1},
                        {210, 297, Json::array({actual_size_cell(0)}), 1},
                        {215.9, 279.4, Json::array(), 210 / 215.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w_mm);
    testing::TempDir dir;
    CommandHarness harness;
    const std::string id = harness.job_with_input(
        testing::write_numbered_pdf(dir.path() / "file.pdf", 4, c.w_mm * testing::kMm, c.h_mm * testing::kMm));
    EXPECT_EQ(harness.ok("job_get", {{"id", id}})["master_front"]["cells"], c.cells);
    const auto planned = harness.call("plan_compute", {{"id", id}});
    ASSERT_TRUE(planned) << planned.error();
    const Json plan = *folv::core::parse_json(*planned);
    EXPECT_EQ(plan["sheet_count"], 2);
    EXPECT_NEAR(plan["scale"]["min"].get<double>(), c.scale, 1e-9) << *planned;
    EXPECT_NEAR(plan["scale"]["max"].get<double>(), c.scale, 1e-9) << *planned;
    // A second file leaves the scale as the first set it.
    ASSERT_TRUE(harness.call("input_add", {{"id", id}, {"path", (dir.path() / "file.pdf").string()}}));
    EXPECT_EQ(harness.ok("job_get", {{"id", id}})["master_front"]["cells"], c.cells);
  }
}

TEST(InlineCommands, UnknownJobIsReportedWithItsId) {
  CommandHarness harness;
  const std::string id = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  EXPECT_EQ(harness.error("job_get", {{"id", id}}), "Job not found: " + id);
  EXPECT_EQ(harness.error("input_remove", {{"id", id}, {"inputId", id}}), "Job not found: " + id);
}

TEST(InlineCommands, InputRemoveDropsOnlyThatInputAndLeavesCellsAlone) {
  CommandHarness harness;
  const auto id = *folv::core::Ulid::parse(harness.new_job());
  auto job = *harness.state().jobs().get(id);
  folv::core::Input keep{.id = folv::core::Ulid::generate(), .filename = "keep.pdf"};
  folv::core::Input drop{.id = folv::core::Ulid::generate(), .filename = "drop.pdf"};
  job.inputs = {keep, drop, keep};
  job.inputs[2].id = folv::core::Ulid::generate();
  job.master_front.cells.push_back({.source = folv::core::CellSource{.input_id = drop.id}});
  harness.state().jobs().put(job);

  EXPECT_EQ(harness.ok("input_remove", {{"id", id.to_string()}, {"inputId", drop.id.to_string()}}), nullptr);
  auto after = *harness.state().jobs().get(id);
  ASSERT_EQ(after.inputs.size(), 2u);
  EXPECT_EQ(after.inputs[0].id, keep.id);
  EXPECT_EQ(after.inputs[1].id, job.inputs[2].id);
  EXPECT_EQ(after.master_front.cells.back().source->input_id, drop.id);

  // An input the job does not hold is no error and changes nothing.
  EXPECT_EQ(harness.ok("input_remove", {{"id", id.to_string()}, {"inputId", drop.id.to_string()}}), nullptr);
  EXPECT_EQ(harness.state().jobs().get(id)->inputs.size(), 2u);
}

TEST(InlineCommands, FixedReplies) {
  CommandHarness harness;
  EXPECT_EQ(harness.ok("update_supported"), true);
  const Json status = harness.ok("renderer_status");
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["pdfium"], status["available"]);
  EXPECT_EQ(status["reason"].is_null(), status["available"] == true);
  // The keys stand in their declared order.
  EXPECT_TRUE(harness.call("renderer_status")->starts_with("{\"pdfium\":"));
  EXPECT_TRUE(harness.ok("pdfium_diagnostics").is_string());
  // The page's kinds and bindings are the planner's table, a kind under each binding too.
  const Json kinds = harness.ok("layout_kinds");
  EXPECT_EQ(kinds["kinds"].size(), std::variant_size_v<folv::core::ImpositionKind>);
  EXPECT_EQ(kinds["bindings"].size(), std::variant_size_v<folv::core::Binding>);
  EXPECT_EQ(kinds["jobs"].size(), kinds["kinds"].size() * kinds["bindings"].size());
  EXPECT_EQ(kinds["kinds"][0], Json::parse(R"({"type":"n_up","label":"N-up","grid":true,"source_page":false,)"
                                           R"("lanes":false,"spread":false,"folds":false,"one_plate":false,)"
                                           R"("records_per_cell":false})"));
  // A data merge prints a record in each cell of the kinds whose records the merge lays out so.
  for (const Json& kind : kinds["kinds"]) {
    EXPECT_EQ(kind["records_per_cell"], kind["type"] == "step_repeat") << kind["type"];
  }
  // Each kind and binding is served under the tag the job's JSON form writes for it.
  namespace core = folv::core;
  Json written = Json::array();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (written.push_back(core::to_json_value(core::ImpositionKind(std::in_place_index<I>))["type"]), ...);
  }(std::make_index_sequence<std::variant_size_v<core::ImpositionKind>>());
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    const auto tag = [](const Json& binding) { return binding.is_string() ? binding : Json(binding.begin().key()); };
    (written.push_back(tag(core::to_json_value(core::Binding(std::in_place_index<I>)))), ...);
  }(std::make_index_sequence<std::variant_size_v<core::Binding>>());
  Json served = Json::array();
  for (const Json& kind : kinds["kinds"]) served.push_back(kind["type"]);
  for (const Json& binding : kinds["bindings"]) served.push_back(binding["name"]);
  EXPECT_EQ(served, written);
  const auto spiral_booklet = std::ranges::find_if(kinds["jobs"], [](const Json& j) {
    return j["kind"] == "booklet" && j["binding"] == "SpiralWireO";
  });
  ASSERT_NE(spiral_booklet, kinds["jobs"].end());
  EXPECT_EQ((*spiral_booklet)["needs"]["creep"], false);
  EXPECT_EQ((*spiral_booklet)["needs"]["leaf_turn"], "AboutBoundEdge");
  // The layout controls show where a planner reads them: the half form, the axis and the
  // reading direction for spreads, the axis alone for spiral leaves, none for flat work.
  const auto controls = [&](const std::string& kind, const std::string& binding) {
    const auto job = std::ranges::find_if(kinds["jobs"], [&](const Json& j) {
      return j["kind"] == kind && j["binding"] == binding;
    });
    const Json& needs = (*job)["needs"];
    return std::array{needs["half_form"].get<bool>(), needs["binding_axis"].get<bool>(),
                      needs["reading_direction"].get<bool>()};
  };
  EXPECT_EQ(controls("booklet", "SaddleStitch"), (std::array{true, true, true}));
  EXPECT_EQ(controls("n_up", "SectionSewing"), (std::array{true, true, true}));
  EXPECT_EQ(controls("booklet", "SpiralWireO"), (std::array{false, true, false}));
  for (const char* flat : {"n_up", "step_repeat", "cut_stack", "gang_run", "work_turn"})
    EXPECT_EQ(controls(flat, "None"), (std::array{false, false, false})) << flat;
}

TEST(InlineCommands, WorkerLimitStaysWithinTheProcessorCount) {
  auto limits = *WorkerLimits::create([]() -> std::expected<std::uint32_t, std::string> { return 4; });
  EXPECT_EQ(*worker_limits(*limits), R"({"max":4,"current":4})");
  EXPECT_EQ(set_max_workers(*limits, 0).error(), "Worker count must be between 1 and 4, got 0");
  EXPECT_EQ(set_max_workers(*limits, 5).error(), "Worker count must be between 1 and 4, got 5");
  EXPECT_EQ(*worker_limits(*limits), R"({"max":4,"current":4})");
  EXPECT_EQ(*set_max_workers(*limits, 1), "null");
  EXPECT_EQ(*worker_limits(*limits), R"({"max":4,"current":1})");

  CommandHarness harness;
  EXPECT_TRUE(
      harness.error("set_max_workers", {{"n", -1}}).starts_with("invalid args `n` for command `set_max_workers`: "));
}

}  // namespace
}  // namespace folvane
