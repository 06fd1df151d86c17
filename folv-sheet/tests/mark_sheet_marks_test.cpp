/*
 * Checks how marks are laid out on planned sheets: which sides get them, what the slug says, where
 * cut and fold marks fall, and which configurations are refused. A test builds a small plan and a
 * MarkContext, runs build_sheet_marks, which writes the marks and warnings into the plan, and
 * reads the layers back. SheetMarker, which lays out one sheet at a time, serves as the reference
 * for a run over many sheets. The last test writes a sheet to a PDF and inspects rendered pixels,
 * for which it needs pdftoppm and qpdf to be installed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

#include "fixtures.hpp"
#include "folv/sheet/marks/sheet_marks_builder.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "plan_fixtures.hpp"

namespace folv::sheet {
namespace {

using plan::MarkLayerKind;
using plan::testing::id_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The trim equals the cell, so the cell has no bleed unless a test changes it. Without a source
// the cell shows no input page, yet it still counts as a visible cell.
plan::PlacedCell placed(double x, double y, double w, double h, std::optional<plan::PageRef> source = std::nullopt,
                        std::uint32_t index = 0) {
  plan::PlacedCell cell;
  cell.cell_index = index;
  cell.source = source;
  cell.cell_rect_pt = {x, y, w, h};
  cell.trim_rect_pt = cell.cell_rect_pt;
  return cell;
}

// A 400 × 400 sheet per entry, each with one 100 × 100 front cell.
plan::Plan plan_of(std::size_t sheets) {
  plan::Plan plan;
  plan.sheet_size_pt = {400, 400};
  // Sheets count from 1 and each shows the page of its own number, so page-number slugs differ
  // between sheets while job-name slugs do not.
  for (std::uint32_t i = 1; i <= sheets; ++i) {
    plan::PlannedSheet sheet;
    sheet.index = i;
    sheet.front = {placed(100, 100, 100, 100, plan::PageRef{id_of(1), i})};
    plan.sheets.push_back(std::move(sheet));
  }
  return plan;
}

// Edge, measures and colour are the same for all slugs here, so the tests differ only in fields
// and line mode.
core::SlugConfig slug(std::vector<core::SlugField> fields, bool multi_line = false) {
  return {std::move(fields), core::SheetEdge::Bottom, 5, 6, core::mark_color::CmykBlack{}, multi_line};
}

// The clock is fixed at midnight on 5 March 2024 with no offset from UTC, which keeps date slugs
// repeatable. Only inputs 1 and 2 have names; a cell that uses another id serves as the unknown
// input in Failures.
MarkContext context() {
  MarkContext c;
  c.input_names = {{id_of(1), "a.pdf"}, {id_of(2), "b.pdf"}};
  c.kind_label = "N-Up 2x2";
  c.now = {std::chrono::local_days(std::chrono::year(2024) / 3 / 5), std::chrono::seconds(0)};
  c.job_name = "Flyer";
  return c;
}

// The slug texts of a side.
std::vector<std::string> slug_of(const std::optional<plan::SheetMarks>& marks) {
  std::vector<std::string> texts;
  // A side without marks gives the same empty list as a side whose marks hold no slug, so tests
  // that care about the difference compare the optional itself.
  if (!marks) return texts;
  for (const plan::MarkLayer& layer : marks->layers) {
    if (layer.kind != MarkLayerKind::Slug) continue;
    for (const plan::MarkItem& item : layer.items) {
      if (const auto* t = std::get_if<plan::mark_item::Text>(&item)) texts.push_back(t->text);
    }
  }
  return texts;
}

TEST(SheetMarks, SidesThatGetMarks) {
  plan::Plan plan = plan_of(2);
  // This cell has no source page, yet the back must still get its slug: being visible is enough.
  plan.sheets[0].back = {placed(200, 100, 100, 100)};
  plan.sheets[1].front[0].hidden = true;
  MarkContext c = context();
  c.front_marks.slug = slug({core::slug_field::SheetNofN{}});
  c.back_marks.slug = slug({core::slug_field::Custom{"back"}});
  ASSERT_TRUE(build_sheet_marks(plan, c).has_value());
  EXPECT_THAT(slug_of(plan.sheets[0].marks_front), ElementsAre("Sheet 1 of 2"));
  EXPECT_THAT(slug_of(plan.sheets[0].marks_back), ElementsAre("back"));
  // All cells hidden: no marks, and its fields are not evaluated.
  EXPECT_EQ(plan.sheets[1].marks_front, std::nullopt);
  // The second sheet has no back cells at all, which leaves the side without marks just as hidden
  // cells do.
  EXPECT_EQ(plan.sheets[1].marks_back, std::nullopt);
  c.front_marks.slug = slug({core::slug_field::Operator{}});
  // Only the sheet with the hidden front is left. The Operator field would be refused on a side
  // that gets marks, so success shows that it was not evaluated.
  plan.sheets.erase(plan.sheets.begin());
  EXPECT_TRUE(build_sheet_marks(plan, c).has_value());

  plan::Plan empty;
  EXPECT_TRUE(build_sheet_marks(empty, c).has_value());
}

TEST(SheetMarks, OneSidedColourBarsOnABackByItsMaster) {
  const core::ColorBarConfig bar{core::ColorBarPreset::SolidSwatches, core::SheetEdge::Top, 5, false};
  // Runs the same one-sided bar on both sides and returns the number of back layers. A back
  // without marks counts as 0, so the result does not tell a missing back from an empty one.
  auto bar_layers = [&](bool own_back) {
    plan::Plan plan = plan_of(1);
    plan.sheets[0].back = {placed(200, 100, 100, 100)};
    MarkContext c = context();
    c.front_marks.color_bars = {bar};
    c.back_marks.color_bars = {bar};
    // The two masters hold equal bars; this flag alone decides whether the back draws them.
    c.own_back = own_back;
    EXPECT_TRUE(build_sheet_marks(plan, c).has_value());
    EXPECT_EQ(plan.sheets[0].marks_front->layers.at(0).kind, MarkLayerKind::ColorBars);
    return plan.sheets[0].marks_back ? plan.sheets[0].marks_back->layers.size() : 0;
  };
  EXPECT_EQ(bar_layers(false), 0u);  // the front master on the back keeps its one-sided bars to the front
  EXPECT_EQ(bar_layers(true), 1u);   // a back master of its own draws all its bars
}

TEST(SheetMarks, SlugTexts) {
  namespace f = core::slug_field;
  plan::Plan plan = plan_of(1);
  plan.sheets[0].front = {placed(0, 0, 100, 100, plan::PageRef{id_of(1), 5}),
                          placed(100, 0, 100, 100, plan::PageRef{id_of(2), 5}),
                          placed(200, 0, 100, 100, plan::PageRef{id_of(1), 2}), placed(300, 0, 100, 100)};
  struct Case {
    std::vector<core::SlugField> fields;
    bool multi_line;
    std::vector<std::string> texts;
  };
  // Single-line slugs join their texts with "  |  ", while multi-line slugs give one text per
  // field. Fields without text, such as the inline colour bar and the empty custom text, leave no
  // gap or separator. The cells show pages 5, 5 and 2, which become "p. 2, 5": sorted, with the
  // page that both inputs share listed once. The fourth cell has no source and adds nothing.
  const Case cases[] = {
      {{f::JobName{}, f::SheetNofN{}}, false, {"Flyer  |  Sheet 1 of 1"}},
      {{f::FileName{}, f::PageNumbers{}, f::InlineColorBar{"x"}}, true, {"a.pdf, b.pdf", "p. 2, 5"}},
      {{f::ImpositionType{}, f::DateTime{"%d/%m/%Y"}, f::Custom{""}}, false, {"N-Up 2x2  |  05/03/2024"}},
  };
  for (const Case& c : cases) {
    MarkContext ctx = context();
    ctx.front_marks.slug = slug(c.fields, c.multi_line);
    ASSERT_TRUE(build_sheet_marks(plan, ctx).has_value());
    EXPECT_EQ(slug_of(plan.sheets[0].marks_front), c.texts);
  }

  // An empty job name leaves the page count alone, without a separator; no page, no page text.
  MarkContext ctx = context();
  ctx.job_name.clear();
  ctx.front_marks.slug = slug({f::JobName{}, f::PageNumbers{}, f::SheetNofN{}});
  plan.sheets[0].front = {placed(0, 0, 100, 100)};
  ASSERT_TRUE(build_sheet_marks(plan, ctx).has_value());
  EXPECT_THAT(slug_of(plan.sheets[0].marks_front), ElementsAre("Sheet 1 of 1"));
}

TEST(SheetMarks, TrimCellsAndFold) {
  plan::Plan plan = plan_of(1);
  // The cell's trim with its bleed, and the fold the planner found on the side.
  plan::PlacedCell& cell = plan.sheets[0].front[0];
  // The sides run top, right, bottom, left. Taken off the 100..200 cell, they leave a trim from
  // 104 to 198 across and from 103 to 199 upwards.
  cell.effective_bleed = {1, 2, 3, 4};
  cell.trim_rect_pt = {104, 103, 100 - 4 - 2, 100 - 1 - 3};
  plan.sheets[0].folds_front = {{plan::FoldAxis::Vertical, 300}};
  MarkContext c = context();
  c.front_marks.cut.corner_marks =
      core::MarkStyle{5, 0.25, 0, core::mark_color::CmykBlack{}, core::MarkLineStyle::CrossPlus};
  c.front_marks.fold = core::FoldMarkConfig{{1, 0.5, 0, core::mark_color::CmykBlack{}, core::MarkLineStyle::Solid}, {}};
  ASSERT_TRUE(build_sheet_marks(plan, c).has_value());
  const auto& layers = plan.sheets[0].marks_front->layers;
  ASSERT_EQ(layers.size(), 2u);
  // The crosses sit on the trim corners and end at the bleed box (100..200 × 100..200).
  const auto& cross = std::get<plan::mark_item::Line>(layers[0].items[0]);
  // The arm is 5 long but the left bleed is 4, so it runs from 99 to 100 and stops where the bleed
  // begins. On the right it runs from 200 to 203, as the bleed there is 2.
  EXPECT_EQ(cross.x0, 104 - 5);
  EXPECT_EQ(cross.x1, 100);
  EXPECT_EQ(cross.y0, 103);
  const auto& upper_right = std::get<plan::mark_item::Line>(layers[0].items[4]);
  EXPECT_EQ(upper_right.x0, 200);
  EXPECT_EQ(upper_right.x1, 198 + 5);
  EXPECT_EQ(upper_right.y0, 199);
  const auto& fold = std::get<plan::mark_item::Line>(layers[1].items[0]);
  // The planner's fold at 300 is used and not the middle of the 400 wide sheet, which would be
  // 200.
  EXPECT_EQ(fold.x0, 300);
}

// Where the fold marks fall: the plan's folds, the marks' own positions, or, when neither
// names one, the sheet's middle; never a second fold in the middle of a sheet folded elsewhere.
TEST(SheetMarks, FoldsOfASide) {
  struct Case {
    const char* name;
    std::vector<plan::FoldLine> planned;
    std::vector<double> positions;
    std::vector<double> drawn;  // x of each fold line, in order
  };
  const Case cases[] = {
      {"planned", {{plan::FoldAxis::Vertical, 150}}, {}, {150}},
      {"set by the marks", {}, {120, 330}, {120, 330}},
      {"planned and set", {{plan::FoldAxis::Vertical, 150}}, {250}, {150, 250}},
      {"neither: the middle", {}, {}, {200}},
  };
  // The middle, 400 / 2 = 200, may show up only in the last case; in the others a further 200 in
  // the list would mean that the fallback was added to folds already named.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan::Plan plan = plan_of(1);
    plan.sheets[0].front = {placed(100, 120, 100, 100, plan::PageRef{id_of(1), 1})};
    plan.sheets[0].folds_front = c.planned;
    MarkContext ctx = context();
    ctx.front_marks.fold =
        core::FoldMarkConfig{{1, 0.5, 0, core::mark_color::CmykBlack{}, core::MarkLineStyle::Solid}, c.positions};
    ASSERT_TRUE(build_sheet_marks(plan, ctx).has_value());
    std::vector<double> drawn;
    for (const plan::MarkItem& item : plan.sheets[0].marks_front->layers.at(0).items) {
      const auto& line = std::get<plan::mark_item::Line>(item);
      // A fold may be drawn as several lines at the same x, so consecutive equal values collapse
      // into one entry.
      if (drawn.empty() || drawn.back() != line.x0) drawn.push_back(line.x0);
    }
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_TRUE(plan.warnings.empty());
  }
}

TEST(SheetMarks, Failures) {
  namespace f = core::slug_field;
  struct Case {
    const char* name;
    void (*change)(plan::Plan&, MarkContext&);
    std::string message;
  };
  const Case cases[] = {
      {"bleed",
       [](plan::Plan& p, MarkContext& c) {
         // The slug has a fault of its own, so this also pins that a cell without trim width is
         // reported before the unavailable field.
         p.sheets[0].front[0].trim_rect_pt.w = 0;
         c.front_marks.slug = slug({f::Operator{}});
       },
       "sheet 1 Front: bleed is larger than cell 0"},
      {"date before operator",
       [](plan::Plan&, MarkContext& c) {
         // The message quotes the pattern with its inner quotes escaped.
         c.front_marks.slug = slug({f::DateTime{"%Q \"x\""}, f::Operator{}});
       },
       "slug date format \"%Q \\\"x\\\"\" is invalid"},
      {"operator",
       [](plan::Plan&, MarkContext& c) {
         // Of two unavailable fields the first in the list is named.
         c.front_marks.slug = slug({f::Operator{}, f::InkCoverage{}});
       },
       "slug field Operator is not available yet"},
      {"ink coverage", [](plan::Plan&, MarkContext& c) { c.front_marks.slug = slug({f::InkCoverage{}}); },
       "slug field InkCoverage is not available yet"},
      {"unknown input",
       [](plan::Plan& p, MarkContext& c) {
         // The fault sits on the back of the second sheet, after sides that have none, so it also
         // covers a failure late in the run. The message takes the cell's own index, 7, and not
         // its place in the list, 0.
         p.sheets[1].back = {placed(0, 0, 10, 10, plan::PageRef{id_of(9), 1}, 7)};
         c.back_marks.slug = slug({f::FileName{}});
       },
       "sheet 2 Back: cell 7 uses input 00000000000000000000000009, which is not part of the job"},
      {"missing glyph", [](plan::Plan&, MarkContext& c) { c.front_marks.slug = slug({f::Custom{"\u4E2D"}}); },
       "mark text cannot be drawn: " + FontError(FontError::NoGlyph{U'\u4E2D'}).message()},
      {"layout",
       [](plan::Plan&, MarkContext& c) {
         c.front_marks.registration = core::RegistrationConfig{5, 6, {}};
       },
       "sheet 1 Front: mark layout failed: registration mark count must be 4 or 8, got 6"},
  };
  for (const Case& c : cases) {
    plan::Plan plan = plan_of(2);
    // The first sheet already has marks, so a build that cleared or replaced them before failing
    // would differ from the copy taken below.
    plan.sheets[0].marks_front = plan::SheetMarks{};
    MarkContext ctx = context();
    c.change(plan, ctx);
    const plan::Plan before = plan;
    auto built = build_sheet_marks(plan, ctx);
    ASSERT_FALSE(built.has_value()) << c.name;
    EXPECT_EQ(built.error().message(), c.message) << c.name;
    // A failed build must leave all sheets as they were, including the ones before the faulty
    // sheet. They are compared as JSON text, which covers their cells, folds and marks at once.
    EXPECT_EQ(core::to_json_text(plan.sheets), core::to_json_text(before.sheets)) << c.name;
  }
}

TEST(SheetMarks, MarksDoNotFitOncePerSheet) {
  plan::Plan plan = plan_of(2);
  plan.sheets[0].back = {placed(100, 100, 100, 100)};
  // An earlier warning of another kind must survive and stay in front of the new ones.
  plan.warnings = {plan::plan_warning::EmptyBackSide{1}};
  MarkContext c = context();
  // Registration targets 200 pt wide reach beyond the sheet on both sides.
  c.front_marks.registration = core::RegistrationConfig{200, 4, {}};
  c.back_marks = c.front_marks;
  ASSERT_TRUE(build_sheet_marks(plan, c).has_value());
  // Marks overflow on both sides of sheet 1 but give a single warning for it.
  EXPECT_EQ(plan.warnings,
            (std::vector<plan::PlanWarning>{plan::plan_warning::EmptyBackSide{1}, plan::plan_warning::MarksDoNotFit{1},
                                            plan::plan_warning::MarksDoNotFit{2}}));
  // Marking the same plan again must not pile up warnings: the three from the first run stay
  // three.
  ASSERT_TRUE(build_sheet_marks(plan, c).has_value());
  EXPECT_EQ(plan.warnings.size(), 3u);
}

// One marker lays out a run of sheets as a fresh marker lays out each alone: a side takes
// the marks of the side before only when its cells, folds and slug lines are the same.
TEST(SheetMarks, EachSheetAsIfMarkedAlone) {
  namespace f = core::slug_field;
  plan::Plan plan = plan_of(6);
  plan.sheets[2].front[0].cell_rect_pt.x = plan.sheets[2].front[0].trim_rect_pt.x = 120;  // moved
  plan.sheets[3].front[0].effective_bleed = {0, 0, 0, 3};                                 // bleeds left
  plan.sheets[4].folds_front = {{plan::FoldAxis::Horizontal, 250}};
  // The backs are copied after the changes to cells, but the folds stay on the front. On sheet 5
  // both sides therefore have equal cells and different folds, so the back must not take over the
  // front's marks.
  for (plan::PlannedSheet& sheet : plan.sheets) sheet.back = sheet.front;
  plan.sheets[1].back[0].source->page = 9;  // its page-number slug differs from its front's
  MarkContext c = context();
  c.front_marks.cut.corner_marks =
      core::MarkStyle{5, 0.25, 2, core::mark_color::CmykBlack{}, core::MarkLineStyle::LCorner};
  c.front_marks.fold = core::FoldMarkConfig{{6, 0.5, 0, core::mark_color::CmykBlack{}, core::MarkLineStyle::Solid}, {}};
  // The three slugs vary in different ways: the job name is the same everywhere, the sheet number
  // changes from sheet to sheet but is equal on both sides, and page numbers follow the cells'
  // sources. Reusing marks after comparing cells and folds alone would pass with the first and
  // fail with the others.
  const std::vector<std::vector<core::SlugField>> slugs = {{f::JobName{}}, {f::SheetNofN{}}, {f::PageNumbers{}}};
  for (const auto& fields : slugs) {
    c.front_marks.slug = slug(fields);
    c.back_marks = c.front_marks;
    // Each slug starts from a copy of the unmarked plan, so marks from the previous round cannot
    // hide a difference.
    plan::Plan together = plan;
    ASSERT_TRUE(build_sheet_marks(together, c).has_value());
    for (std::size_t i = 0; i < plan.sheets.size(); ++i) {
      plan::Plan alone;
      alone.sheet_size_pt = plan.sheet_size_pt;
      alone.sheets = plan.sheets;
      // The marker is new for each sheet and has no earlier side to reuse. It is still given the
      // full count of 6, or "Sheet 3 of 6" would read differently from the run.
      auto marker = SheetMarker::create(c, plan.sheet_size_pt, plan.sheets.size());
      ASSERT_TRUE(marker.has_value());
      auto sides = marker->lay_out(plan.sheets[i]);
      ASSERT_TRUE(sides.has_value());
      alone.sheets[i].marks_front = std::move(sides->front);
      alone.sheets[i].marks_back = std::move(sides->back);
      EXPECT_EQ(core::to_json_text(together.sheets[i]), core::to_json_text(alone.sheets[i])) << "sheet " << i + 1;
    }
  }
}

TEST(SheetMarks, KindLabels) {
  namespace i = core::imposition;
  struct Case {
    core::ImpositionKind kind;
    const char* label;
  };
  // The values differ within most pairs, so swapped columns and rows would show. A gang run counts
  // its lanes and uses the singular for one.
  const Case cases[] = {
      {i::NUp{2, 3}, "N-Up 2x3"},
      {i::StepRepeat{4, 1, 1}, "Step & Repeat 4x1"},
      {i::CutStack{3, 2}, "Cut & Stack 3x2"},
      {i::Booklet{}, "Booklet"},
      {i::GangRun{{{}}}, "Gang Run (1 lane)"},
      {i::GangRun{{{}, {}, {}}}, "Gang Run (3 lanes)"},
      {i::WorkTurn{}, "Work & Turn"},
      {i::WorkTumble{}, "Work & Tumble"},
  };
  for (const Case& c : cases) EXPECT_EQ(imposition_kind_label(c.kind), c.label);
}

TEST(SheetMarks, ContextFromJob) {
  core::Job job = plan::testing::nup_job(
      2, 2, {plan::testing::input(1, 1), plan::testing::input(2, 1), plan::testing::input(3, 1)});
  job.name = "Job";
  // NaN stands for a side that the override leaves unset, and it must not spoil the comparison
  // with the other input.
  job.inputs[0].bleed_override = core::Bleed{3, std::numeric_limits<double>::quiet_NaN(), 1, 0};
  job.inputs[1].bleed_override = core::Bleed{2, 4, std::numeric_limits<double>::quiet_NaN(), 0};
  job.master_front.marks.slug = slug({});
  job.master_back = core::Master{};
  job.bleed.manual = {9, 9, 9, 9};

  MarkContext c = mark_context(job, {});
  EXPECT_EQ(c.input_names.at(id_of(3)), "in3.pdf");
  EXPECT_EQ(c.kind_label, "N-Up 2x2");
  EXPECT_EQ(c.job_name, "Job");
  // Each side is the largest value set by an override: top is 3 out of 3 and 2, right is 4 and
  // bottom is 1, as the other input has NaN there. The manual 9s have no effect until the mode is
  // PerSide.
  EXPECT_EQ(to_json_text(c.bleed), R"({"top":3.0,"right":4.0,"bottom":1.0,"left":0.0})");
  EXPECT_FALSE(c.back_marks.slug.has_value());
  EXPECT_TRUE(c.own_back);

  // A derived back takes the front master's marks although master_back is still set, so the slug
  // appears on the back and own_back turns false.
  job.back_is_derived = true;
  job.bleed.mode = core::BleedMode::PerSide;
  c = mark_context(job, {});
  EXPECT_TRUE(c.back_marks.slug.has_value());
  EXPECT_FALSE(c.own_back);
  EXPECT_EQ(c.bleed.top, 9);
}

// The pixel at (x, y) pt of a 72 dpi rendering, y upwards: its darkest channel.
int darkness(const std::string& ppm, int width, int height, double x, double y) {
  // The header length is not fixed, so it is found from the end: the pixels take width × height ×
  // 3 bytes, 180,000 for a 300 × 200 image, and the header is what comes before them.
  const std::size_t header = ppm.size() - static_cast<std::size_t>(width) * height * 3;
  const auto px = static_cast<std::size_t>(x);
  // Image rows run from the top while PDF coordinates run from the bottom: in a 200 high image, y
  // = 30 falls in row 199 - 30 = 169.
  const auto py = static_cast<std::size_t>(height - 1 - static_cast<int>(y));
  const std::size_t at = header + (py * width + px) * 3;
  // The smallest channel value is the darkest, so white gives 0 and full black 255.
  return 255 - std::min({static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                         static_cast<unsigned char>(ppm[at + 2])});
}

TEST(SheetMarks, RenderedCutMarksAtEveryTrimCorner) {
  plan::Plan plan;
  plan.sheet_size_pt = {300, 200};
  plan::PlannedSheet sheet;
  sheet.index = 1;
  // Four cells of 100 × 60 with gaps of 20 between them. Arms 8 long from both sides of a gap
  // cover 16 of it, so they do not meet.
  for (double x : {40.0, 160.0}) {
    for (double y : {30.0, 110.0}) sheet.front.push_back(placed(x, y, 100, 60));
  }
  plan.sheets.push_back(sheet);
  MarkContext c = context();
  c.front_marks.cut.corner_marks =
      core::MarkStyle{8, 2, 0, core::mark_color::Registration{}, core::MarkLineStyle::CrossPlus};
  ASSERT_TRUE(build_sheet_marks(plan, c).has_value());

  pdf::testing::TempDir dir;
  WriterOptions options;
  options.sheet_size_pt = plan.sheet_size_pt;
  PdfWriter writer(options);
  // The cells have no source pages, so the writer needs no input files.
  writer.set_input_paths({});
  ASSERT_TRUE(writer.append_sheet_page(plan.sheets[0], {}, core::Side::Front).has_value());
  ASSERT_TRUE(std::move(writer).finish(dir / "marks.pdf").has_value());
  // At 72 dpi one pixel is one point, which lets plan coordinates address pixels directly. With
  // -singlefile the output is page.ppm, without a page number in its name.
  auto render = pdf::testing::run_tool(fmt::format(
      "pdftoppm -r 72 -singlefile {} {}", pdf::testing::quote(dir / "marks.pdf"), pdf::testing::quote(dir / "page")));
  ASSERT_EQ(render.status, 0) << render.output;
  const std::string ppm = pdf::testing::read_bytes(dir / "page.ppm");
  ASSERT_TRUE(ppm.starts_with("P6\n300 200\n255\n")) << ppm.substr(0, 20);

  for (const plan::PlacedCell& cell : plan.sheets[0].front) {
    const core::Rect& r = cell.cell_rect_pt;
    for (auto [cx, cy] : {std::pair{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}}) {
      // The arms pointing away from the cell are drawn, a few points from the corner; nothing
      // reaches into the cell.
      const double sx = cx > r.x + r.w / 2 ? 1 : -1, sy = cy > r.y + r.h / 2 ? 1 : -1;
      // A distance of 4.5 lies well within the arm of 8, and the threshold of 128 leaves room for
      // smoothed edges.
      EXPECT_GT(darkness(ppm, 300, 200, cx + sx * 4.5, cy), 128) << cx << "," << cy;
      EXPECT_GT(darkness(ppm, 300, 200, cx, cy + sy * 4.5), 128) << cx << "," << cy;
      EXPECT_EQ(darkness(ppm, 300, 200, cx - sx * 4.5, cy - sy * 2.5), 0) << cx << "," << cy;
    }
    EXPECT_EQ(darkness(ppm, 300, 200, r.x + r.w / 2, r.y + r.h / 2), 0);
  }
  // The point where the two gaps cross must stay white, since no arm reaches that far.
  EXPECT_EQ(darkness(ppm, 300, 200, 150, 100), 0);
  auto check = pdf::testing::run_tool("qpdf --check " + pdf::testing::quote(dir / "marks.pdf"));
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace folv::sheet
