// The screens an operator looks at before exporting, in the installed program: each
// file's first page in the list, the sheet preview following an edit, a project saved
// and opened again in a new run through the native dialogs, the warning on opening a job
// an earlier version laid out, and a file dropped onto the window.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folv/core/digest.hpp"
#include "folv/plan/carry_over.hpp"
#include "folv/plan/planner.hpp"
#include "folv/project/hash.hpp"
#include "folv/project/manifest_schema.hpp"
#include "folv/project/project.hpp"
#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"
// Last: the X headers' macros (None, True, …) would clash with names above.
#include "platform/x_test_input.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kA5W = 148 * kPointsPerMm, kA5H = 210 * kPointsPerMm;

// The preview's picture as the page shows it: its file and the share of its pixels that
// are dark; null while none is shown.
constexpr char kPreviewPixels[] = R"(
const image = document.querySelector('#preview .frame img');
if (!image || image.hidden || !image.complete || image.naturalWidth === 0) return null;
const canvas = document.createElement('canvas');
canvas.width = 60;
canvas.height = Math.round(60 * image.naturalHeight / image.naturalWidth);
const context = canvas.getContext('2d');
context.drawImage(image, 0, 0, canvas.width, canvas.height);
const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
let dark = 0;
for (let at = 0; at < pixels.length; at += 4) if (pixels[at] + pixels[at + 1] + pixels[at + 2] < 384) ++dark;
return {path: image.dataset.path, dark: dark / (pixels.length / 4)};)";

// Waits for a preview other than the one at `previous`, its file named with `named`,
// whose dark share `fits`.
Result<Json> wait_for_preview(WebDriverSession& session, std::string_view what, const std::string& previous,
                              const std::function<bool(double)>& fits, std::string_view named = "") {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto shown = session.execute(kPreviewPixels);
    if (!shown) return shown;
    if (shown->is_object() && (*shown)["path"] != previous &&
        (*shown)["path"].get<std::string>().find(named) != std::string::npos && fits((*shown)["dark"].get<double>())) {
      return shown;
    }
    if (Clock::now() >= deadline) {
      auto page = session.execute(kProbe);
      return std::unexpected(fmt::format("no {}: the preview showed {}, the page {}", what,
                                         folv::core::write_json(*shown),
                                         page ? folv::core::write_json(*page) : page.error()));
    }
    std::this_thread::sleep_for(100ms);
  }
}

// A5 pages on A4, one to a sheet at their own size.
Result<Json> lay_out_one_a5_on_a4(WebDriverSession& session) {
  FOLV_STEP(press(session, "#tab-layout"));
  FOLV_STEP(choose(session, "#layout select[name=sheet]", "A4"));
  FOLV_STEP(choose(session, "#layout select[name=kind]", "n_up"));
  FOLV_STEP(type_into(session, "#layout input[name=cols]", "1\uE004"));
  FOLV_STEP(type_into(session, "#layout input[name=rows]", "1\uE004"));
  FOLV_STEP(choose(session, "#layout select[name=scale]", "ActualSize"));
  return wait_for_page(session, "the one-up plan", kPatience, [](const Json& page) {
    return page["plan"].get<std::string>().find(" of 210 \u00d7 297 mm, single-sided") != std::string::npos &&
           page["scale"] == "Pages are placed at 100 %.";
  });
}

void keep_screenshot(WebDriverSession& session, const fs::path& dir) {
  const char* keep = std::getenv("FOLVANE_TEST_SCREENSHOTS");
  // A screenshot kept waits a moment for the page to paint its last state.
  if (keep) std::this_thread::sleep_for(1s);
  auto png = session.screenshot();
  ASSERT_TRUE(png) << png.error();
  input_fixtures::write_bytes(dir / "window.png", *png);
  if (keep) fs::copy_file(dir / "window.png", fs::path(keep) / "screens.png", fs::copy_options::overwrite_existing);
}

// A dark A5 page covers half of an A4 sheet at its own size; fitted to the sheet it
// covers most of it, and the preview shows that once the scale is changed.
TEST(WindowScreens, TheFileShowsItsFirstPageAndTheSheetPreviewFollowsAnEdit) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const fs::path input = dir.path() / "flyer.pdf";
  input_fixtures::write_bytes(input, pdf_of(1, kA5W, kA5H, 0, dark_fill(kA5W, kA5H)));
  Json actual_size, fitted;

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "flyer.pdf (1 page)"); !added) return added;
    auto thumbnail = wait_for_page(session, "the file's first page", kPatience,
                                   [](const Json& page) { return page["thumbnails"] == 1; });
    if (!thumbnail) return thumbnail;
    if (auto laid = lay_out_one_a5_on_a4(session); !laid) return laid;
    auto first =
        wait_for_preview(session, "preview at 100 %", "", [](double dark) { return dark > 0.3 && dark < 0.65; });
    if (!first) return first;
    actual_size = *first;

    FOLV_STEP(choose(session, "#layout select[name=scale]", "FitInside"));
    auto second = wait_for_preview(session, "preview of the fitted page", actual_size["path"].get<std::string>(),
                                   [](double dark) { return dark > 0.7; });
    if (!second) return second;
    fitted = *second;
    keep_screenshot(session, dir.path());
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["preview_where"], "Sheet 1 of 1");
  EXPECT_EQ((*page)["preview_status"], "");
  // A5 is half of A4.
  EXPECT_NEAR(actual_size["dark"].get<double>(), 0.5, 0.08) << folv::core::write_json(actual_size);
  EXPECT_GT(fitted["dark"].get<double>(), 0.7) << folv::core::write_json(fitted);
}

// The preview steps through the sheets and turns them over: each picture is the side
// asked for, the blank page that fills the last back included, of which the plan warns.
TEST(WindowScreens, ThePreviewStepsThroughTheSheetsAndTurnsThemOver) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const fs::path input = dir.path() / "leaflets.pdf";
  input_fixtures::write_bytes(input, pdf_of(3, kA5W, kA5H, 0, dark_fill(kA5W, kA5H)));
  struct Step {
    const char* button;
    const char* side;  // as the picture's file names it
    bool blank;
  };
  constexpr Step kSteps[] = {{"", "_s1_front_", false},
                             {"#preview button[name=back]", "_s1_back_", false},
                             {"#preview button[name=next]", "_s2_back_", true},
                             {"#preview button[name=front]", "_s2_front_", false}};

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "leaflets.pdf (3 pages)"); !added) return added;
    if (auto laid = lay_out_one_a5_on_a4(session); !laid) return laid;
    FOLV_STEP(choose(session, "#layout select[name=duplex]", "LongEdge"));
    auto planned = wait_for_page(session, "the double-sided plan", kPatience, [](const Json& page) {
      return page["plan"] == "2 sheets of 210 \u00d7 297 mm, double-sided; 3 pages placed, 1 blank.";
    });
    if (!planned) return planned;
    std::string previous;
    for (const Step& step : kSteps) {
      if (*step.button != '\0') FOLV_STEP(press(session, step.button));
      // The picture of the side asked for: one of another side may still be on its way.
      auto shown = wait_for_preview(
          session, step.side, previous, [&](double dark) { return step.blank ? dark < 0.02 : dark > 0.3; }, step.side);
      if (!shown) return shown;
      previous = (*shown)["path"].get<std::string>();
    }
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["preview_where"], "Sheet 2 of 2");
  EXPECT_EQ((*page)["warnings"], Json::array({"Sheet 2: the back side carries no page."}));
}

// What the focused text field of the dialog titled `title` holds: all of it selected
// (Ctrl+A) and read back through the selection, which the dialog answers only after the
// keys pressed before; none while it does not answer within `patience`, or when it does
// not have the keyboard.
std::optional<std::string> field_text(TestKeyboard& keyboard, std::string_view title,
                                      std::chrono::milliseconds patience) {
  if (!keyboard.focused(title)) return std::nullopt;
  keyboard.press(XK_a, true);
  return keyboard.selected_text(patience);
}

// Types `text` into the text field of the dialog titled `title` and confirms it with
// Return. The dialog may drop the keys typed while it comes up, and on a loaded machine
// may take many seconds over the keys once it lists a folder; so what the field holds is
// read back before each step: what is missing of `text` is typed once it holds a start of
// it, the field is typed over with a lone "~" when it holds anything else, and Return is
// pressed once it holds the whole text. While the dialog takes keys, it is waited for.
Result<void> type_into_dialog(TestKeyboard& keyboard, std::string_view title, const std::string& text) {
  auto deadline = Clock::now() + kPatience;
  const auto last_chance = Clock::now() + 3 * kPatience;
  std::string held;
  while (Clock::now() < deadline) {
    if (!keyboard.focused(title) && !keyboard.focus(title, 30s))
      return std::unexpected(fmt::format("“{}” does not take the keyboard", title));
    auto now_held = field_text(keyboard, title, 20s);
    if (!now_held) continue;  // busy with the keys before: asked again
    if (*now_held != held) deadline = std::min(last_chance, Clock::now() + kPatience);
    held = std::move(*now_held);
    if (held == text) {
      keyboard.press(XK_End);
      keyboard.press(XK_Return);
      if (keyboard.wait_for_window(title, kPatience, true)) return {};
      return std::unexpected(fmt::format("“{}” is still shown after Return on “{}”", title, text));
    }
    if (!held.empty() && text.starts_with(held)) {
      keyboard.press(XK_End);
      keyboard.type(text.substr(held.size()));
    } else {
      keyboard.press(XK_a, true);
      keyboard.type("~");
    }
  }
  return std::unexpected(fmt::format("“{}” held “{}” where “{}” was typed", title, held, text));
}

// Presses the page's button that opens the native file dialog titled `title` and types
// `path` into it, as a path from the home folder `home` (a "~" typed in the file list of
// an open dialog opens its location field): the dialog completes the folders typed, and
// the system's temporary folder that holds `home` may list thousands of files, which a
// loaded machine takes minutes over. A dialog that never holds the path is cancelled
// with Escape and asked for again.
Result<void> answer_file_dialog(WebDriverSession& session, TestKeyboard& keyboard, std::string_view button,
                                std::string_view title, const fs::path& path, const fs::path& home) {
  const std::string text = "~/" + path.lexically_relative(home).string();
  std::string failure;
  for (int attempt = 0; attempt < 3; ++attempt) {
    FOLV_STEP(press(session, button));
    if (!keyboard.wait_for_window(title, kPatience)) return std::unexpected(fmt::format("no dialog “{}”", title));
    if (!keyboard.focus(title, 30s)) return std::unexpected(fmt::format("“{}” does not take the keyboard", title));
    auto typed = type_into_dialog(keyboard, title, text);
    if (typed) return typed;
    failure = typed.error();
    // The first Escape may only close the field's list of completions.
    for (int escape = 0; escape < 3 && !keyboard.wait_for_window(title, escape == 0 ? 0s : 20s, true); ++escape) {
      if (!keyboard.focused(title)) keyboard.focus(title, 30s);
      keyboard.press(XK_Escape);
    }
    if (!keyboard.wait_for_window(title, kPatience, true))
      return std::unexpected(fmt::format("{}, and it does not close on Escape", failure));
  }
  return std::unexpected(failure);
}

// Saved in one run of the program and opened in the next, the job comes back with its
// name, its file and its layout, and exports the same sheet.
TEST(WindowScreens, AProjectSavedAndOpenedInTheNextRunComesBackWhole) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TestKeyboard keyboard(display.name());
  ASSERT_TRUE(keyboard.valid());
  TempDir dir;
  const fs::path input = dir.path() / "leaflet.pdf";
  input_fixtures::write_bytes(input, pdf_of(2, kA5W, kA5H, 0, dark_fill(kA5W, kA5H)));
  const fs::path project = dir.path() / "projects" / "club-leaflet.folv";
  fs::create_directories(project.parent_path());
  const fs::path output = dir.path() / "leaflet-imposed.pdf";
  Json saved;

  const auto first_run = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "leaflet.pdf (2 pages)"); !added) return added;
    FOLV_STEP(type_into(session, "#job-name input", "Club leaflet\uE004"));
    if (auto laid = lay_out_one_a5_on_a4(session); !laid) return laid;
    FOLV_STEP(answer_file_dialog(session, keyboard, "#project button[name=save]", "Save project", project,
                                   dir.path()));
    auto done = wait_for_page(
        session, "the saved project", kPatience,
        [&](const Json& page) { return page["job"] == "Saved to " + project.string() + "."; },
        [](const Json& page) { return text_starts_with(page, "job", "Cannot"); });
    if (done) saved = *done;
    return done;
  });
  ASSERT_TRUE(first_run) << first_run.error();
  ASSERT_TRUE(fs::is_regular_file(project));
  // The file the project was made from may go: the project carries it.
  fs::remove(input);

  const auto second_run = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto job = wait_for_page(session, "job", kPatience, [](const Json& page) { return page["job"] == ""; });
    if (!job) return job;
    FOLV_STEP(answer_file_dialog(session, keyboard, "#project button[name=open]", "Open project", project,
                                   dir.path()));
    auto opened = wait_for_page(
        session, "the opened project", kPatience,
        [&](const Json& page) {
          return page["job"] == "Opened " + project.string() + "." && page["plan"] == saved["plan"];
        },
        [](const Json& page) { return page["job"] != "" && !text_starts_with(page, "job", "Open"); });
    if (!opened) return opened;
    if (auto exported = export_to(session, output, kPatience); !exported) return exported;
    return session.execute(kProbe);
  });
  ASSERT_TRUE(second_run) << second_run.error();
  EXPECT_EQ((*second_run)["job_name"], "Club leaflet");
  EXPECT_EQ((*second_run)["inputs"], Json::array({"leaflet.pdf (2 pages)"}));
  EXPECT_EQ((*second_run)["plan"], saved["plan"]);
  ASSERT_EQ((*second_run)["export_status"], "Exported to " + output.string() + ".");
  EXPECT_TRUE(qpdf_checks(output));
  EXPECT_EQ(page_count(output), 2);
  // The A5 page at its own size in the middle of the A4 sheet, as it was laid out.
  const GreyPage sheet = render_grey(output, 2, dir.path() / "sheet2");
  ASSERT_GT(sheet.width, 0);
  EXPECT_LT(sheet.at(105 * kPointsPerMm, 148.5 * kPointsPerMm), 128);
  EXPECT_GT(sheet.at(8 * kPointsPerMm, 148.5 * kPointsPerMm), 200);
}

// The planner's job of 3 × 7 named cards on SRA3, its card a PDF the project carries.
folv::core::Job club_cards(const std::string& card) {
  auto job = folv::core::read_json<folv::core::Job>(*folv::core::parse_json(
      input_fixtures::read_bytes(fs::path(FOLV_PLAN_GOLDEN_DIR) / "cards_laid_out_on_slots.json")));
  folv::core::Input& input = job->inputs.at(0);
  input.hash_hex = folv::core::sha256_hex(card);
  input.stored_path = fmt::format("inputs/{}.pdf", folv::project::short_hash(input.hash_hex));
  return std::move(*job);
}

// The cards with every name on its card in the block standing at the gripper, where an
// earlier version put the block: each name lies on its card there and centred alike, and
// no barcode or mark tells the two apart.
folv::core::Job names_on_the_block_at_the_gripper(folv::core::Job job) {
  namespace plan = folv::plan;
  plan::carry_over_to_packed_cells(job);
  job.vdp->barcodes.clear();
  job.master_front.marks.cut.manual_marks.clear();
  // Each name 20 mm in on its card as it stood, which also holds it where the card is now.
  const double drop = plan::make_planner(job)->plan(job)->block->moves_from_gripper[0].dy;
  for (auto& binding : job.vdp->fields)
    std::get<folv::core::field_binding::Overlay>(binding).rect_pt.y += 10 * kPointsPerMm - drop;
  return job;
}

// `job` as a project saved by the version writing `schema`, with its card and its list.
void write_project(const fs::path& path, const folv::core::Job& job, std::uint32_t schema, const std::string& card) {
  folv::project::Project record;
  record.manifest.schema_version = schema;
  record.manifest.app_version = "0.5.6";
  folv::project::manifest_from_job(record, job);
  record.inputs[std::string(folv::project::short_hash(job.inputs.at(0).hash_hex))] = {"pdf", card};
  record.data_files["members.csv"] = "name,code\nAda,1\n";
  ASSERT_TRUE(record.save(path));
}

// A project saved by an earlier version whose names fit their cards both where that
// version stood the cards and where they stand now opens with a warning in the status
// line. One whose names show where they were laid out, or one saved by this version,
// opens without. All are opened one after another in one run, through the open dialog.
TEST(WindowScreens, OpeningAJobWhoseNamesMayPrintOffWarnsInTheStatusLine) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TestKeyboard keyboard(display.name());
  ASSERT_TRUE(keyboard.valid());
  TempDir dir;
  const std::string card = pdf_of(1, 85 * kPointsPerMm, 55 * kPointsPerMm, 0, "");
  const folv::core::Job on_slots = club_cards(card);
  const folv::core::Job unsure = names_on_the_block_at_the_gripper(on_slots);
  struct Case {
    const char* file;
    const folv::core::Job& job;
    std::uint32_t schema;
    std::string_view notice;
  };
  const Case cases[] = {
      {"unsure.folv", unsure, 1,
       " The job 'Club cards' was saved by an earlier version, and its data-merge fields and barcodes fit their "
       "cards both where it placed the cards and where they stand now: if they were laid out on the earlier cards, "
       "they print up to 13.5 mm off. Check them on the sheet before printing."},
      {"on-slots.folv", on_slots, 1, ""},
      {"current.folv", unsure, folv::project::kSchemaVersion, ""},
  };
  fs::create_directories(dir.path() / "projects");
  for (const Case& each : cases) write_project(dir.path() / "projects" / each.file, each.job, each.schema, card);

  std::vector<std::string> shown;
  const auto run = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto page = wait_for_page(session, "job", kPatience, [](const Json& page) { return page["job"] == ""; });
    for (const Case& each : cases) {
      if (!page) return page;
      const fs::path project = dir.path() / "projects" / each.file;
      FOLV_STEP(answer_file_dialog(session, keyboard, "#project button[name=open]", "Open project", project,
                                     dir.path()));
      page = wait_for_page(
          session, fmt::format("{} opened", each.file), kPatience,
          [&](const Json& page) { return text_starts_with(page, "job", "Opened " + project.string() + "."); },
          [](const Json& page) { return page["job"] != "" && !text_starts_with(page, "job", "Open"); });
      if (page) shown.push_back((*page)["job"].get<std::string>());
    }
    return page;
  });
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(shown.size(), std::size(cases));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const fs::path project = dir.path() / "projects" / cases[i].file;
    EXPECT_EQ(shown[i], fmt::format("Opened {}.{}", project.string(), cases[i].notice)) << cases[i].file;
  }
}

// A file dragged from another window and dropped onto the page is added to the job.
TEST(WindowScreens, AFileDroppedOnTheWindowIsAddedToTheJob) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const fs::path input = dir.path() / "dropped flyer.pdf";
  input_fixtures::write_bytes(input, pdf_of(3, kA5W, kA5H, 0, dark_fill(kA5W, kA5H)));

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto job = wait_for_page(session, "job", kPatience, [](const Json& page) { return page["job"] == ""; });
    if (!job) return job;
    // The window takes drops once its drop targets are all installed.
    std::this_thread::sleep_for(7s);
    const std::string name = display.name();
    const auto dragged = run_in_child(
        [&] {
          ::setenv("DISPLAY", name.c_str(), 1);
          ::unsetenv("WAYLAND_DISPLAY");
          if (!gtk_init_check(nullptr, nullptr)) ::_exit(2);
          SyntheticDrag drag;
          gchar* uri = g_filename_to_uri(input.c_str(), nullptr, nullptr);
          drag.uris.emplace_back(uri);
          g_free(uri);
          drag.on_dropped = [] {
            g_timeout_add(
                500,
                [](gpointer) {
                  gtk_main_quit();
                  return G_SOURCE_REMOVE;
                },
                nullptr);
          };
          g_timeout_add(0, SyntheticDrag::start_drag, &drag);
          gtk_main();
          ::_exit(0);
        },
        60s);
    if (dragged != 0) return std::unexpected(std::string("the drag did not run to its end"));
    return wait_for_page(
        session, "the dropped file listed", kPatience,
        [](const Json& page) {
          return page["inputs"] == Json::array({"dropped flyer.pdf (3 pages)"}) && page["input_status"] == "";
        },
        [](const Json& page) { return page["input_status"] != "" && page["input_status"] != "Adding\u2026"; });
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_NE((*page)["plan"], "Add a file to see the plan.");
}

// A counter, a numbered text field and a barcode set up on the data-merge screen are
// kept in the job: each edit comes back in the job's reply, from which the screen is drawn.
TEST(WindowScreens, TheDataMergeFieldsCountersAndBarcodesAreKeptInTheJob) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto job = wait_for_page(session, "job", kPatience, [](const Json& page) { return page["job"] == ""; });
    if (!job) return job;
    FOLV_STEP(press(session, "#tab-vdp"));
    FOLV_STEP(press(session, "#vdp button[name=add_counter]"));
    auto counter = wait_for_data_merge(session, "the new counter",
                                       [](const Json& shown) { return shown["counters"].size() == 1; });
    if (!counter) return counter;
    constexpr char kStatus[] = "#vdp > .status";
    FOLV_STEP(retype_kept(session, "#vdp .counters input[name=start]", "100", kStatus));
    FOLV_STEP(retype_kept(session, "#vdp .counters input[name=blacklist]", "113, 131", kStatus));

    FOLV_STEP(press(session, "#vdp button[name=add_field]"));
    auto field =
        wait_for_data_merge(session, "the new field", [](const Json& shown) { return shown["fields"].size() == 1; });
    if (!field) return field;
    FOLV_STEP(retype_kept(session, "#vdp .vdp-fields input[name=name]", "counter:serial1", kStatus));
    FOLV_STEP(choose_kept(session, "#vdp .vdp-fields select[name=formatter]", "pad_zero", kStatus));
    FOLV_STEP(choose_kept(session, "#vdp .vdp-fields select[name=\"align.0\"]", "Center", kStatus));
    FOLV_STEP(retype_kept(session, "#vdp .vdp-fields input[name=\"rect_pt.w\"]", "40", kStatus));

    FOLV_STEP(press(session, "#vdp button[name=add_barcode]"));
    auto barcode = wait_for_data_merge(session, "the new barcode",
                                       [](const Json& shown) { return shown["barcodes"].size() == 1; });
    if (!barcode) return barcode;
    FOLV_STEP(choose_kept(session, "#vdp .barcodes select[name=symbology]", "Code128", kStatus));
    FOLV_STEP(retype_kept(session, "#vdp .barcodes input[name=data_source_field]", "sku", kStatus));
    FOLV_STEP(choose(session, "#vdp select[name=placeholder_syntax]", "DoubleBrace"));
    return wait_for_data_merge(session, "every edit kept", [](const Json& shown) {
      return shown["syntax"] == "DoubleBrace" && shown["barcodes"][0]["data_source_field"] == "sku";
    });
  });
  ASSERT_TRUE(page) << page.error();
  const Json& counter = (*page)["counters"][0];
  EXPECT_EQ(counter["name"], "serial1");
  EXPECT_EQ(counter["start"], "100");
  EXPECT_EQ(counter["step"], "1");
  EXPECT_EQ(counter["blacklist"], "113, 131");
  const Json& field = (*page)["fields"][0];
  EXPECT_EQ(field["name"], "counter:serial1");
  EXPECT_EQ(field["formatter"], "pad_zero");
  EXPECT_EQ(field["formatter.width"], "4") << "the chosen format's own setting is shown";
  EXPECT_EQ(field["align.0"], "Center");
  EXPECT_EQ(field["rect_pt.w"], "40");
  EXPECT_EQ(field["rect_pt.h"], "10");
  const Json& barcode = (*page)["barcodes"][0];
  EXPECT_EQ(barcode["name"], "barcode1");
  EXPECT_EQ(barcode["symbology"], "Code128");
  EXPECT_EQ(barcode["cell_index"], "");
}

// A drawing whose text is stretched prints as a picture: the Files panel says so beside the
// file and the plan tells why.
TEST(WindowScreens, ADrawingPrintedAsAPictureIsNamedInTheFilesAndThePlan) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const fs::path input = dir.path() / "banner.svg";
  input_fixtures::write_bytes(input, R"~(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" )~"
                                     R"~(viewBox="0 0 400 100" preserveAspectRatio="none">)~"
                                     R"~(<rect width="400" height="100" fill="#ffd24a"/>)~"
                                     R"~(<text x="20" y="60" font-size="40">Grand opening</text></svg>)~");
  constexpr char kRoads[] = R"(return {
  roads: [...document.querySelectorAll('#inputs .road:not([hidden])')].map((line) => line.textContent),
  notes: [...document.querySelectorAll('#plan .warnings li')].map((item) => item.textContent),
};)";
  Json shown;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "banner.svg (1 page)"); !added) return added;
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
      auto roads = session.execute(kRoads);
      if (!roads) return roads;
      const bool told = std::ranges::any_of((*roads)["notes"], [](const Json& note) {
        return note.get<std::string>().starts_with("banner.svg: its text is stretched");
      });
      if (told && (*roads)["roads"].size() == 1) {
        shown = *roads;
        break;
      }
      if (Clock::now() >= deadline) return std::unexpected("no road shown: " + folv::core::write_json(*roads));
      std::this_thread::sleep_for(100ms);
    }
    keep_screenshot(session, dir.path());
    return session.execute(kProbe);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(shown["roads"], Json::array({"Prints as a 300 dpi picture, its text too."}));
}

}  // namespace
}  // namespace folvane::testing
