// Double-sided press sheets made in the window and exported, then rendered and turned or
// folded as the job says: the backs of cards stand upright behind their fronts whichever
// edge the sheet turns on, and a booklet made in either order of the same clicks (the same
// sheet and turn either way), or turned portrait after its turn was picked, folds with
// every page upright and in order, each click one step of Undo; the README's booklet with
// its scale set first keeps its whole bleed and its marks on the landscape A3.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/numbered_pages.hpp"
#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;

// The layout's choices as the page shows them, the plan's summary and warnings, and
// whether Undo is on.
constexpr char kLayout[] = R"(const e = document.querySelector('#layout form').elements;
return {kind: e.kind.value, binding: e.binding.value, scale: e.scale.value, sheet: e.sheet.value,
        duplex: e.duplex.value, status: document.querySelector('#layout .status').textContent,
        job: document.getElementById('status').textContent,
        plan: document.querySelector('#plan .summary')?.textContent ?? null,
        warnings: [...document.querySelectorAll('#plan .warnings li')].map((item) => item.textContent),
        undo: document.getElementById('undo').getAttribute('aria-disabled') !== 'true'};)";

// The layout once it shows `choices` (kind, binding, scale, sheet, duplex: those given) and
// a plan whose summary starts with `plan`.
Result<Json> layout_shows(WebDriverSession& session, std::string_view what, const Json& choices,
                          std::string_view plan) {
  return wait_for_script(session, kLayout, what, [&](const Json& shown) {
    for (const auto& [key, value] : choices.items())
      if (shown[key] != value) return false;
    return shown["status"] == "" && text_starts_with(shown, "plan", plan);
  });
}

// Picks `value` in the layout's select `name`, as the select does when the user picks it
// (its value set, then its change event; a pointer click on an option of a closed select
// lands where the option is not drawn), and waits until the page shows it with no complaint.
Result<void> choose_layout(WebDriverSession& session, std::string_view name, std::string_view value) {
  constexpr char kPick[] = R"(const select = document.querySelector(`#layout select[name=${arguments[0]}]`);
select.value = arguments[1];
select.dispatchEvent(new Event('change', {bubbles: true}));)";
  FOLV_STEP(session.execute(kPick, Json::array({name, value})));
  auto shown = wait_for_script(session, kLayout, fmt::format("{} {}", name, value), [&](const Json& layout) {
    return layout[std::string(name)] == value && layout["status"] == "";
  });
  if (!shown) return std::unexpected(shown.error());
  return {};
}

struct Click {
  const char* name;
  const char* value;
};

// Cards 85 × 55 mm, front and back, 4 × 4 on SRA3 landscape with 6 mm gutters and 3 mm
// bleed, turned on the long edge and on the short edge: exported, each sheet turned as the
// job says, every card's back stands upright behind its front.
TEST(WindowPressTurn, CardBacksStandUprightBehindTheirFrontsOnEitherTurn) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const fs::path input = write_numbered_pdf(dir.path() / "card.pdf", 2, 85 * kPointsPerMm, 55 * kPointsPerMm);
  const std::vector<std::string> edges = {"LongEdge", "ShortEdge"};
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "card.pdf (2 pages)"); !added) return added;
    FOLV_STEP(press(session, "#tab-layout"));
    FOLV_STEP(choose_layout(session, "kind", "step_repeat"));
    FOLV_STEP(retype(session, "#layout input[name=cols]", "4"));
    FOLV_STEP(retype(session, "#layout input[name=rows]", "4"));
    FOLV_STEP(choose_layout(session, "scale", "ActualSize"));
    FOLV_STEP(choose_layout(session, "sheet", "SRA3"));
    FOLV_STEP(choose(session, "#layout select[name=orientation]", "Landscape"));
    FOLV_STEP(retype(session, "#layout [data-path='gutter.h']", "6"));
    FOLV_STEP(retype(session, "#layout [data-path='gutter.v']", "6"));
    FOLV_STEP(choose(session, "#layout select[name=bleed_mode]", "Symmetric"));
    FOLV_STEP(retype(session, "#layout input[name=bleed_all]", "3"));
    for (const std::string& edge : edges) {
      FOLV_STEP(choose_layout(session, "duplex", edge));
      auto shown = layout_shows(session, "the cards on both sides", Json{{"duplex", edge}},
                                "1 sheet of 450 \u00d7 320 mm, double-sided");
      if (!shown) return shown;
      if ((*shown)["warnings"] != Json::array()) return std::unexpected(folv::core::write_json(*shown));
      auto exported = export_to(session, dir.path() / (edge + ".pdf"), kPatience);
      if (!exported) return exported;
      if (!text_starts_with(*exported, "export_status", "Exported to"))
        return std::unexpected("the export: " + folv::core::write_json(*exported));
    }
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  const folv::core::Size sra3{450 * kPointsPerMm, 320 * kPointsPerMm};
  for (const std::string& edge : edges) {
    SCOPED_TRACE(edge);
    const fs::path pdf = dir.path() / (edge + ".pdf");
    ASSERT_TRUE(qpdf_checks(pdf));
    const auto duplex = edge == "LongEdge" ? folv::core::Duplex::LongEdge : folv::core::Duplex::ShortEdge;
    const std::vector<ReadCard> cards = read_turned_cards(pdf, dir.path(), 1, sra3, duplex);
    EXPECT_EQ(cards, std::vector<ReadCard>(16, ReadCard{{true, 1}, {true, 2}}));
  }
}

// The 16-page A5 booklet made with the same three clicks in two orders (its kind, the saddle
// stitch and the SRA3 sheet; a new job places the pages at 100 % already): whichever order,
// the sides the job ends with turn the sheet the plan lays out about its fold, and the
// exported sheets, folded, read every page upright and in order. Each click is one step of
// Undo.
TEST(WindowPressTurn, ABookletMadeInEitherOrderFoldsUprightAndEachClickUndoesOnce) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double pw = 148 * kPointsPerMm, ph = 210 * kPointsPerMm;
  const fs::path input = write_numbered_pdf(dir.path() / "a5.pdf", 16, pw, ph);
  const std::vector<Click> clicks = {{"kind", "booklet"}, {"binding", "SaddleStitch"}, {"sheet", "SRA3"}};
  struct Order {
    std::vector<Click> clicks;
    std::string plan;  // the summary once made
    std::string duplex;
  };
  // Whichever order the clicks come in, Auto lays the same sheet with the same turn: the
  // portrait SRA3 holds the spreads as well as the landscape one, and wins the tie.
  const std::vector<Order> orders = {
      {clicks, "4 sheets of 320 \u00d7 450 mm, double-sided", "LongEdge"},
      {{clicks.rbegin(), clicks.rend()}, "4 sheets of 320 \u00d7 450 mm, double-sided", "LongEdge"},
  };
  const Json single = {{"kind", "n_up"}, {"binding", "None"}, {"scale", "ActualSize"}, {"sheet", "A3"}, {"duplex", ""}};
  std::vector<Json> made;

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "a5.pdf (16 pages)"); !added) return added;
    FOLV_STEP(press(session, "#tab-layout"));
    for (std::size_t o = 0; o < orders.size(); ++o) {
      for (const Click& click : orders[o].clicks) FOLV_STEP(choose_layout(session, click.name, click.value));
      auto shown = layout_shows(session, "the booklet", Json{{"kind", "booklet"}, {"sheet", "SRA3"}}, orders[o].plan);
      if (!shown) return shown;
      made.push_back(*shown);
      auto exported = export_to(session, dir.path() / fmt::format("booklet-{}.pdf", o), kPatience);
      if (!exported) return exported;
      if (!text_starts_with(*exported, "export_status", "Exported to"))
        return std::unexpected("the export: " + folv::core::write_json(*exported));
      // Three clicks, three undos, each taking back its own click, newest first: the one-sided
      // layout the file was added to, Undo still on for the file itself.
      for (auto click = orders[o].clicks.rbegin(); click != orders[o].clicks.rend(); ++click) {
        FOLV_STEP(press(session, "#undo"));
        const std::string name = click->name;
        auto back = wait_for_script(session, kLayout, "the click taken back",
                                    [&](const Json& shown) { return shown[name] == single[name]; });
        if (!back) return back;
      }
      auto undone = layout_shows(session, "the layout before the clicks", single, "8 sheets");
      if (!undone) return undone;
      if ((*undone)["undo"] != true)
        return std::unexpected("Undo went past the file: " + folv::core::write_json(*undone));
    }
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(made.size(), orders.size());
  for (std::size_t o = 0; o < orders.size(); ++o) {
    SCOPED_TRACE(orders[o].plan);
    EXPECT_EQ(made[o]["warnings"], Json::array());
    EXPECT_EQ(made[o]["duplex"], orders[o].duplex);
    const fs::path pdf = dir.path() / fmt::format("booklet-{}.pdf", o);
    ASSERT_TRUE(qpdf_checks(pdf));
    ASSERT_EQ(page_count(pdf), 8);
    const folv::core::Size sheet{320 * kPointsPerMm, 450 * kPointsPerMm};
    // The pages' bottom trim, where the block stands.
    const auto rows = grey_spans(render_part(pdf, dir.path(), 1, 50, sheet.h), false);
    ASSERT_EQ(rows.size(), 1u);
    const auto duplex = orders[o].duplex == "LongEdge" ? folv::core::Duplex::LongEdge : folv::core::Duplex::ShortEdge;
    EXPECT_EQ(read_folded_sections(pdf, dir.path(), sheet, 4, 16, duplex, pw, ph, rows[0].first), pages_in_order(16));
  }
}

// The same booklet made landscape on the short edge and then kept portrait: the turn picked
// for it follows the sheet to the long edge in the same step, the export folds every page
// upright and in order, and one Undo takes the sheet and its turn back together.
TEST(WindowPressTurn, ABookletKeptPortraitAfterItsTurnWasPickedTurnsWithTheSheet) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double pw = 148 * kPointsPerMm, ph = 210 * kPointsPerMm;
  const fs::path input = write_numbered_pdf(dir.path() / "a5.pdf", 16, pw, ph);
  const fs::path pdf = dir.path() / "portrait.pdf";
  const char* landscape = "4 sheets of 450 \u00d7 320 mm, double-sided";
  const char* portrait = "4 sheets of 320 \u00d7 450 mm, double-sided";
  Json kept, laid_landscape;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "a5.pdf (16 pages)"); !added) return added;
    FOLV_STEP(press(session, "#tab-layout"));
    for (const Click& click : std::vector<Click>{
             {"kind", "booklet"}, {"binding", "SaddleStitch"}, {"scale", "ActualSize"}, {"sheet", "SRA3"}})
      FOLV_STEP(choose_layout(session, click.name, click.value));
    FOLV_STEP(choose(session, "#layout select[name=orientation]", "Landscape"));
    if (auto shown = layout_shows(session, "the landscape booklet", Json{{"duplex", "ShortEdge"}}, landscape); !shown)
      return shown;
    // The size boxes show the sheet as it lies.
    constexpr char kSize[] = R"(const e = document.querySelector('#layout form').elements;
return [e.sheet_w.value, e.sheet_h.value];)";
    auto size = session.execute(kSize);
    if (!size) return size;
    laid_landscape = *size;
    FOLV_STEP(choose(session, "#layout select[name=orientation]", "Portrait"));
    auto shown = layout_shows(session, "the portrait booklet", Json{{"duplex", "LongEdge"}}, portrait);
    if (!shown) return shown;
    kept = *shown;
    auto exported = export_to(session, pdf, kPatience);
    if (!exported) return exported;
    if (!text_starts_with(*exported, "export_status", "Exported to"))
      return std::unexpected("the export: " + folv::core::write_json(*exported));
    FOLV_STEP(press(session, "#undo"));
    if (auto undone =
            layout_shows(session, "the sheet and its turn taken back", Json{{"duplex", "ShortEdge"}}, landscape);
        !undone)
      return undone;
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(laid_landscape, Json::array({"450", "320"}));
  EXPECT_EQ(kept["warnings"], Json::array());
  ASSERT_TRUE(qpdf_checks(pdf));
  ASSERT_EQ(page_count(pdf), 8);
  const folv::core::Size sheet{320 * kPointsPerMm, 450 * kPointsPerMm};
  const auto rows = grey_spans(render_part(pdf, dir.path(), 1, 50, sheet.h), false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(read_folded_sections(pdf, dir.path(), sheet, 4, 16, folv::core::Duplex::LongEdge, pw, ph, rows[0].first),
            pages_in_order(16));
}

// The README's booklet with Cell scale set before Kind, Binding and Size: a 16-page A5 file
// with 3 mm of bleed at 100 % on A3, Auto, crop marks. The plan lays the landscape A3, as
// the README's order does, with no warning (the marks fit), and the export shows the file's
// whole bleed round every spread.
TEST(WindowPressTurn, TheReadmesBookletWithItsScaleSetFirstKeepsItsBleedAndMarksOnTheLandscapeA3) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double pw = 148 * kPointsPerMm, ph = 210 * kPointsPerMm, bleed = 3 * kPointsPerMm;
  const fs::path input = write_numbered_pdf(dir.path() / "a5.pdf", 16, pw, ph, bleed);
  const fs::path pdf = dir.path() / "a3.pdf";
  const char* landscape = "4 sheets of 420 \u00d7 297 mm, double-sided";
  Json made;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "a5.pdf (16 pages)"); !added) return added;
    FOLV_STEP(press(session, "#tab-layout"));
    for (const Click& click : std::vector<Click>{
             {"scale", "ActualSize"}, {"kind", "booklet"}, {"binding", "SaddleStitch"}, {"sheet", "A3"}})
      FOLV_STEP(choose_layout(session, click.name, click.value));
    FOLV_STEP(press(session, "#tab-marks"));
    FOLV_STEP(press(session, "#marks input[data-toggle=\"master_front.marks.cut.corner_marks\"]"));
    FOLV_STEP(press(session, "#tab-layout"));
    auto shown = wait_for_script(session, kLayout, "the landscape booklet with its marks", [&](const Json& layout) {
      return layout["status"] == "" && text_starts_with(layout, "plan", landscape) && layout["warnings"].empty();
    });
    if (!shown) return shown;
    made = *shown;
    auto exported = export_to(session, pdf, kPatience);
    if (!exported) return exported;
    if (!text_starts_with(*exported, "export_status", "Exported to"))
      return std::unexpected("the export: " + folv::core::write_json(*exported));
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(made["kind"], "booklet");
  ASSERT_TRUE(qpdf_checks(pdf));
  ASSERT_EQ(page_count(pdf), 8);
  const double H = 297 * kPointsPerMm;
  const Grey side = render_part(pdf, dir.path(), 1, 150, H);
  const auto across = grey_spans(side, true), along = grey_spans(side, false);
  ASSERT_EQ(across.size(), 1u);
  ASSERT_EQ(along.size(), 1u);
  EXPECT_NEAR((across[0].second - across[0].first) / kPointsPerMm, 296, 0.3);
  const double mid_y = (along[0].first + along[0].second) / 2, mid_x = (across[0].first + across[0].second) / 2;
  // The file's own bleed grey 2.5 mm beyond each trim edge.
  EXPECT_NEAR(side.at_pt(across[0].first - 2.5 * kPointsPerMm, mid_y), kBleedGrey, 20);
  EXPECT_NEAR(side.at_pt(across[0].second + 2.5 * kPointsPerMm, mid_y), kBleedGrey, 20);
  EXPECT_NEAR(side.at_pt(mid_x - 70 * kPointsPerMm, along[0].first - 2.5 * kPointsPerMm), kBleedGrey, 20);
  EXPECT_NEAR(side.at_pt(mid_x + 70 * kPointsPerMm, along[0].second + 2.5 * kPointsPerMm), kBleedGrey, 20);
}

}  // namespace
}  // namespace folvane::testing
