// What the Templates screen says once a template is applied, in the installed program: a
// letter fold's panels of their own widths on a file of other panel widths are said to
// trim the pages at the panels' widths, not to keep the pages' size; and a template the
// job's file cannot be laid out on is not reported applied, but why its plan fails.
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kCards[] = "Step & Repeat 24-Up Business Cards on SRA3";
constexpr char kStatus[] = "return document.querySelector('#templates .status').textContent;";

// Counts the plan requests the page sends to the program from here on. The handler is
// held, so that the page's calls keep reaching this one and not a fresh one.
constexpr char kCountPlans[] = R"js(
const handler = window.webkit.messageHandlers.folvane;
if (!Object.hasOwn(handler, 'postMessage')) {
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    if (JSON.parse(message).name === 'plan_compute') ++window.planRequests;
    return post(message);
  };
  window.countedHandler = handler;
}
window.planRequests = 0;
)js";

// What the page says once the template is applied, and how many plan requests applying it
// took: {"status": …, "plans": n}.
Result<Json> apply_and_read(WebDriverSession& session, std::string_view filter, std::string_view name) {
  FOLV_STEP(press(session, "#tab-templates"));
  FOLV_STEP(type_into(session, "#templates input[name=filter]", filter));
  if (auto counting = session.execute(kCountPlans); !counting) return counting;
  FOLV_STEP(press(session, fmt::format("#templates button[aria-label=\"Apply {}\"]", name)));
  auto status = wait_for_script(session, kStatus, fmt::format("what applying {} says", name), [&](const Json& status) {
    return status.is_string() && status.get<std::string>().find(name) != std::string::npos;
  });
  if (!status) return status;
  auto plans = session.execute("return window.planRequests;");
  if (!plans) return plans;
  return Json{{"status", *status}, {"plans", *plans}};
}

TEST(WindowTemplateNotices, PanelsOfTheirOwnWidthsAndALayoutTheFileDoesNotFitAreTold) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  // Three panels of 99 × 210 mm, the letter fold's 100, 100 and 97 mm being other widths.
  const double w = 99 * kPointsPerMm, h = 210 * kPointsPerMm;
  const fs::path panels = dir.path() / "panels.pdf";
  input_fixtures::write_bytes(panels, pdf_of(3, w, h, 0, dark_fill(w, h)));
  const double cw = 85 * kPointsPerMm, ch = 55 * kPointsPerMm;
  const fs::path card = dir.path() / "card.pdf";
  input_fixtures::write_bytes(card, pdf_of(1, cw, ch, 0, dark_fill(cw, ch)));
  Json folded, labels;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, panels, "panels.pdf (3 pages)"); !added) return added;
    auto told = apply_and_read(session, "c-fold", "C-Fold A4 Trifold");
    if (!told) return told;
    folded = *told;
    // Cards of 85 × 55 mm kept at their own size, eight rows of them on SRA3, overrun the sheet.
    FOLV_STEP(press(session, "#tab-inputs"));
    FOLV_STEP(press(session, "#inputs button[name=remove]"));
    if (auto added = add_input(session, card, "card.pdf (1 page)"); !added) return added;
    told = apply_and_read(session, "24-up business", kCards);
    if (!told) return told;
    labels = *told;
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  // The job is planned once for each template applied, whether its files fit it or not.
  EXPECT_EQ(folded["plans"], 1) << folded;
  EXPECT_EQ(labels["plans"], 1) << labels;
  folded = folded["status"];
  labels = labels["status"];
  EXPECT_NE(folded.get<std::string>().find("Its panels are 100, 100, 97 mm wide, the pages of panels.pdf 99 mm"),
            std::string::npos)
      << folded;
  EXPECT_EQ(folded.get<std::string>().find("keep their own size"), std::string::npos) << folded;
  EXPECT_TRUE(labels.get<std::string>().starts_with(
      fmt::format("The job now has the layout of \u201c{}\u201d, but its files cannot be laid out on it: the "
                  "sheets cannot be printed as laid out: page 1 in cells 1, 2 and 3 (row 1) is "
                  "cut off by 5.5 mm at the top edge of sheet 1",
                  kCards)))
      << labels;
}

}  // namespace
}  // namespace folvane::testing
