// The turn the page gives a booklet's sheets when it makes the booklet two-sided: the one
// about the fold, so that the backs read upright once folded, also when the automatic
// orientation turns the sheet.
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kDuplex[] = "return document.querySelector('#layout select[name=duplex]').value;";

// Waits until the plan reads `plan` without warnings; the duplex the job then holds.
Result<Json> planned_duplex(WebDriverSession& session, std::string_view what, std::string_view plan) {
  auto shown = wait_for_page(
      session, what, kPatience,
      [&](const Json& page) { return text_starts_with(page, "plan", plan) && page["warnings"] == Json::array(); },
      [](const Json& page) { return page["layout_status"] != ""; });
  if (!shown) return shown;
  return session.execute(kDuplex);
}

TEST(WindowBookletTurn, ThePageTurnsBookletSheetsAboutTheirFold) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double w = 148 * kPointsPerMm, h = 210 * kPointsPerMm;
  const fs::path input = dir.path() / "a5.pdf";
  input_fixtures::write_bytes(input, pdf_of(16, w, h, 0, dark_fill(w, h)));
  static constexpr char kOnSra4[] = "4 sheets of 320 \u00d7 225 mm, double-sided; 16 pages placed";
  Json landscape, turned;

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "a5.pdf (16 pages)"); !added) return added;
    FOLV_STEP(press(session, "#tab-layout"));
    FOLV_STEP(choose(session, "#layout select[name=sheet]", "SRA4"));
    FOLV_STEP(choose(session, "#layout select[name=orientation]", "Landscape"));
    // A booklet on the landscape sheet: its pages side by side turn on the short edge.
    FOLV_STEP(choose(session, "#layout select[name=kind]", "booklet"));
    auto sent = planned_duplex(session, "the booklet on landscape SRA4", kOnSra4);
    if (!sent) return sent;
    landscape = *sent;

    // One side again, the orientation left to the planner, and the booklet made anew: the
    // sheet lies upright as chosen, but the planner turns it for the spread to fit.
    FOLV_STEP(choose(session, "#layout select[name=duplex]", ""));
    FOLV_STEP(choose(session, "#layout select[name=orientation]", "Auto"));
    FOLV_STEP(choose(session, "#layout select[name=kind]", "n_up"));
    auto single = wait_for_page(session, "the single-sided n-up", kPatience, [](const Json& page) {
      return page["plan"].is_string() && page["plan"].get<std::string>().find("single-sided") != std::string::npos;
    });
    if (!single) return single;
    FOLV_STEP(choose(session, "#layout select[name=kind]", "booklet"));
    sent = planned_duplex(session, "the booklet on SRA4 turned by the planner", kOnSra4);
    if (!sent) return sent;
    turned = *sent;
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(landscape, "ShortEdge");
  EXPECT_EQ(turned, "ShortEdge");
}

}  // namespace
}  // namespace folvane::testing
