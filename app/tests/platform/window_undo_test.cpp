// Undo and the template drawings in the installed program: edits taken back one by one
// with the Undo button and Ctrl+Z (a removed file, a template's whole layout, a new job),
// Ctrl+Z in a text field left to the field; and every template drawn from its own layout.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;

// What the screens show of the job: every control of the layout, marks and colour forms,
// the plan, the files, the job's name, the header's line and whether Undo has anything.
constexpr char kScreens[] = R"(
const controls = [...document.querySelectorAll('#layout form, #marks form, #color form')]
    .flatMap((form) => [...form.querySelectorAll('input, select')]);
return {
  values: controls.map((control) => control.type === 'checkbox' ? String(control.checked) : control.value),
  sheet: document.querySelector('#layout select[name=sheet]').value,
  plan: document.querySelector('#plan .summary').textContent,
  inputs: [...document.querySelectorAll('#inputs .file-name')].map((item) => item.textContent),
  name: document.querySelector('#job-name input').value,
  status: document.getElementById('status').textContent,
  template_status: document.querySelector('#templates .status').textContent,
  undo: document.getElementById('undo').getAttribute('aria-disabled') !== 'true',
};)";

// Looks at the screens until `ready` holds.
Result<Json> wait_for_screens(WebDriverSession& session, std::string_view what,
                              const std::function<bool(const Json&)>& ready) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto shown = session.execute(kScreens);
    if (!shown) return shown;
    if (ready(*shown)) return shown;
    if (Clock::now() >= deadline) {
      return std::unexpected(fmt::format("no {}: the screens showed {}", what, folv::core::write_json(*shown)));
    }
    std::this_thread::sleep_for(100ms);
  }
}

// Ctrl+Z typed with the keyboard on the element matching `selector`.
Result<void> control_z(WebDriverSession& session, std::string_view selector) {
  auto element = session.find(selector);
  if (!element) return std::unexpected(element.error());
  return session.send_keys(*element, "\uE009z\uE000");
}

constexpr char kCardTemplate[] = "8-Up Business Cards 85\u00d755 on A4";

// A file added, a template applied and the file removed, then each taken back by the
// Undo button, newest first: the file comes back whole (it exports), then the layout as
// it was before the template, then the job without files; with nothing left Undo is off.
TEST(WindowUndo, TheUndoButtonTakesBackTheEditsOneByOne) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double card_w = 85 * kPointsPerMm, card_h = 55 * kPointsPerMm;
  const fs::path input = dir.path() / "card.pdf";
  input_fixtures::write_bytes(input, pdf_of(1, card_w, card_h, 0, dark_fill(card_w, card_h)));
  const fs::path output = dir.path() / "cards.pdf";
  Json empty, before_template, with_template, after_undos;

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto started = wait_for_screens(session, "the new job", [](const Json& shown) { return shown["status"] == ""; });
    if (!started) return started;
    empty = *started;
    if (auto added = add_input(session, input, "card.pdf (1 page)"); !added) return added;
    auto planned = wait_for_screens(session, "the file's plan", [](const Json& shown) {
      return shown["undo"] == true && shown["plan"] != "Add a file to see the plan.";
    });
    if (!planned) return planned;
    before_template = *planned;

    FOLV_STEP(press(session, "#tab-templates"));
    FOLV_STEP(type_into(session, "#templates input[name=filter]", "85x55"));
    FOLV_STEP(press(session, fmt::format("#templates button[aria-label=\"Apply {}\"]", kCardTemplate)));
    auto applied = wait_for_screens(session, "the card layout", [&](const Json& shown) {
      return shown["template_status"].get<std::string>().starts_with("Applied") &&
             shown["plan"] != before_template["plan"];
    });
    if (!applied) return applied;
    with_template = *applied;

    FOLV_STEP(press(session, "#tab-inputs"));
    FOLV_STEP(press(session, "#inputs button[name=remove]"));
    auto removed = wait_for_screens(session, "the file removed", [](const Json& shown) {
      return shown["inputs"].empty() && shown["plan"] == "Add a file to see the plan.";
    });
    if (!removed) return removed;

    FOLV_STEP(press(session, "#undo"));
    auto restored = wait_for_screens(session, "the file back", [&](const Json& shown) {
      return shown["status"] == "Undone: the files." && shown["plan"] == with_template["plan"];
    });
    if (!restored) return restored;
    if ((*restored)["inputs"] != with_template["inputs"] || (*restored)["values"] != with_template["values"])
      return std::unexpected("the file came back with other settings: " + folv::core::write_json(*restored));
    if (auto exported = export_to(session, output, kPatience); !exported) return exported;

    FOLV_STEP(press(session, "#undo"));
    auto untemplated = wait_for_screens(session, "the layout before the template", [&](const Json& shown) {
      return shown["plan"] == before_template["plan"] && shown["status"] != "Undone: the files.";
    });
    if (!untemplated) return untemplated;
    after_undos = *untemplated;

    FOLV_STEP(press(session, "#undo"));
    auto unadded = wait_for_screens(session, "the job without its file", [](const Json& shown) {
      return shown["inputs"].empty() && shown["undo"] == false;
    });
    if (!unadded) return unadded;
    // With nothing to take back, Undo changes nothing ...
    FOLV_STEP(press(session, "#undo"));
    std::this_thread::sleep_for(1s);
    return session.execute(kScreens);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_NE(with_template["values"], before_template["values"]);
  EXPECT_EQ(after_undos["values"], before_template["values"]);
  EXPECT_EQ(after_undos["inputs"], before_template["inputs"]);
  // The sheet, orientation, margins, gutters, sides, imposition, cells and marks, back and
  // colour; the bleed stays the file's.
  EXPECT_EQ(after_undos["status"], "Undone: the sheet, the orientation, the margins and 6 more.")
      << "the words name what the template had changed";
  EXPECT_EQ((*page)["values"], empty["values"]);
  EXPECT_EQ((*page)["plan"], "Add a file to see the plan.");
  EXPECT_EQ((*page)["undo"], false);
  // ... and the status line says so, rather than keep telling of the last edit taken back.
  EXPECT_EQ((*page)["status"], "Nothing left to undo.");

  // The file brought back by Undo exports: eight dark cards on each side of the A4 sheet.
  EXPECT_TRUE(qpdf_checks(output));
  EXPECT_EQ(page_count(output), 2);
  const GreyPage front = render_grey(output, 1, dir.path() / "front");
  ASSERT_GT(front.width, 0);
  const double dark =
      static_cast<double>(std::count_if(front.pixels.begin(), front.pixels.end(),
                                        [](char pixel) { return static_cast<unsigned char>(pixel) < 128; })) /
      static_cast<double>(front.pixels.size());
  EXPECT_NEAR(dark, 8 * 85.0 * 55.0 / (210.0 * 297.0), 0.06);
}

// Ctrl+Z outside a text field takes back the last edit, a new job included; typed in a
// text field it is the field's own and leaves the job alone.
TEST(WindowUndo, ControlZTakesBackTheLastEditOutsideTextFields) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto started = wait_for_screens(session, "the new job", [](const Json& shown) { return shown["status"] == ""; });
    if (!started) return started;
    FOLV_STEP(type_into(session, "#job-name input", "Club leaflet\uE004"));
    FOLV_STEP(press(session, "#tab-layout"));
    FOLV_STEP(choose(session, "#layout select[name=sheet]", "A4"));
    auto edited = wait_for_screens(session, "the two edits", [](const Json& shown) {
      return shown["name"] == "Club leaflet" && shown["sheet"] == "A4" && shown["undo"] == true;
    });
    if (!edited) return edited;

    FOLV_STEP(press(session, "#project button[name=new]"));
    auto fresh = wait_for_screens(session, "the new job", [](const Json& shown) {
      return shown["name"] == "Untitled Job" && shown["sheet"] == "A3" &&
             shown["status"].get<std::string>().starts_with("A new job");
    });
    if (!fresh) return fresh;
    FOLV_STEP(control_z(session, "#tab-layout"));
    auto back = wait_for_screens(session, "the job before the new one", [](const Json& shown) {
      return shown["name"] == "Club leaflet" && shown["sheet"] == "A4" &&
             shown["status"].get<std::string>().starts_with("Back to the job before");
    });
    if (!back) return back;

    // In a text field the keys are the field's.
    FOLV_STEP(press(session, "#tab-inputs"));
    FOLV_STEP(type_into(session, "#inputs input[name=path]", "/tmp/x"));
    FOLV_STEP(control_z(session, "#inputs input[name=path]"));
    std::this_thread::sleep_for(1s);
    auto kept = session.execute(kScreens);
    if (!kept) return kept;
    if ((*kept)["sheet"] != "A4" || (*kept)["name"] != "Club leaflet")
      return std::unexpected("Ctrl+Z in a text field changed the job: " + folv::core::write_json(*kept));

    FOLV_STEP(control_z(session, "#tab-layout"));
    auto unsized = wait_for_screens(session, "the sheet taken back", [](const Json& shown) {
      return shown["sheet"] == "A3" && shown["status"] == "Undone: the sheet.";
    });
    if (!unsized) return unsized;
    FOLV_STEP(control_z(session, "#tab-layout"));
    return wait_for_screens(session, "the name taken back", [](const Json& shown) {
      return shown["name"] == "Untitled Job" && shown["status"] == "Undone: the job name." && shown["undo"] == false;
    });
  });
  ASSERT_TRUE(page) << page.error();
}

// Each template's drawing: its sheet, its cells and the words that say them, read from
// the template's own layout. Every cell lies on the sheet and none overlaps another.
constexpr char kDrawings[] = R"(
return [...document.querySelectorAll('#templates .template-group li')].map((item) => {
  const svg = item.querySelector('svg.schematic');
  if (!svg) return {name: item.querySelector('.template-name').textContent, drawn: false};
  const box = (rect) => ['x', 'y', 'width', 'height'].map((key) => Number(rect.getAttribute(key)));
  const [, , w, h] = box(svg.querySelector('rect.sheet'));
  const cells = [...svg.querySelectorAll('rect.cell')].map(box);
  const near = 0.01;
  const inside = cells.every(([x, y, cw, ch]) => x >= -near && y >= -near && x + cw <= w + near && y + ch <= h + near);
  const overlaps = cells.some(([x, y, cw, ch], i) => cells.some(([u, v, uw, vh], j) =>
      i < j && x < u + uw - near && u < x + cw - near && y < v + vh - near && v < y + ch - near));
  return {name: item.querySelector('.template-name').textContent, drawn: true, cells: cells.length, inside, overlaps,
          words: item.querySelector('.layout').textContent, label: svg.getAttribute('aria-label')};
});)";

Result<Json> wait_for_drawings(WebDriverSession& session, std::string_view what,
                               const std::function<bool(const Json&)>& ready) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto drawn = session.execute(kDrawings);
    if (!drawn) return drawn;
    const bool all =
        !drawn->empty() && std::all_of(drawn->begin(), drawn->end(), [](const Json& t) { return t["drawn"] == true; });
    if (all && ready(*drawn)) return drawn;
    if (Clock::now() >= deadline) {
      return std::unexpected(fmt::format("no {}: the templates showed {}", what, folv::core::write_json(*drawn)));
    }
    std::this_thread::sleep_for(100ms);
  }
}

const Json* template_named(const Json& drawings, std::string_view name) {
  const auto found = std::find_if(drawings.begin(), drawings.end(), [&](const Json& t) { return t["name"] == name; });
  return found == drawings.end() ? nullptr : &*found;
}

TEST(WindowUndo, EveryTemplateIsDrawnFromItsOwnLayout) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  Json builtins, screens;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto started = wait_for_screens(session, "the new job", [](const Json& shown) { return shown["status"] == ""; });
    if (!started) return started;
    FOLV_STEP(press(session, "#tab-templates"));
    auto drawn = wait_for_drawings(session, "every built-in drawn", [](const Json&) { return true; });
    if (!drawn) return drawn;
    builtins = *drawn;
    // Drawing the templates has not touched the job being edited.
    auto untouched = session.execute(kScreens);
    if (!untouched) return untouched;
    screens = *untouched;

    // A layout of the operator's own, whose cells the planner places: drawn as its grid.
    FOLV_STEP(press(session, "#tab-layout"));
    FOLV_STEP(choose(session, "#layout select[name=sheet]", "SRA3"));
    FOLV_STEP(choose(session, "#layout select[name=kind]", "n_up"));
    FOLV_STEP(type_into(session, "#layout input[name=cols]", "3\uE004"));
    FOLV_STEP(type_into(session, "#layout input[name=rows]", "2\uE004"));
    FOLV_STEP(press(session, "#tab-templates"));
    FOLV_STEP(type_into(session, "#templates form.save input[name=name]", "Club six"));
    FOLV_STEP(press(session, "#templates form.save button[name=save]"));
    return wait_for_drawings(session, "the saved template drawn",
                             [](const Json& drawings) { return template_named(drawings, "Club six") != nullptr; });
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(screens["sheet"], "A3");
  EXPECT_EQ(screens["undo"], false) << "the drawings were made on a job of their own";
  EXPECT_GE(builtins.size(), 20u);
  for (const Json& drawing : *page) {
    EXPECT_GT(drawing["cells"].get<int>(), 0) << drawing["name"];
    EXPECT_TRUE(drawing["inside"].get<bool>()) << drawing["name"];
    EXPECT_FALSE(drawing["overlaps"].get<bool>()) << drawing["name"];
    EXPECT_EQ(drawing["label"], drawing["words"]) << drawing["name"];
  }
  struct Expected {
    const char* name;
    const char* words;
  };
  for (const Expected& expected : {Expected{kCardTemplate, "A4 portrait, 8 cells, both sides"},
                                   Expected{"Blank A4", "A4 portrait, 1 cell, one side"},
                                   Expected{"2-Up A4 \u2192 A3 Saddle-Stitch", "A3 landscape, 2 cells, both sides"},
                                   Expected{"Club six", "SRA3 portrait, 6 cells, one side"}}) {
    const Json* drawing = template_named(*page, expected.name);
    ASSERT_NE(drawing, nullptr) << expected.name;
    EXPECT_EQ((*drawing)["words"], expected.words) << expected.name;
  }
}

}  // namespace
}  // namespace folvane::testing
