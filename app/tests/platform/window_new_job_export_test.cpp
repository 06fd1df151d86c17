// A new job after an export, driven in the installed program the way a user would: the
// export panel forgets the previous job's file and message, and an export of the new job
// onto that file is refused, naming it, while an export to a file of its own is written.
#include <cstdlib>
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

// The export panel's field and the job's files, as the page shows them.
constexpr char kPanel[] = R"(return {
  output_path: document.querySelector('#export input[name=output_path]').value,
  output_name: document.querySelector('#export .output-name').textContent,
  export_status: document.querySelector('#export .status').textContent,
  reveal: !document.querySelector('#export button[name=reveal]').hidden,
  inputs: [...document.querySelectorAll('#inputs .file-name')].map((item) => item.textContent),
  preview_shown: !document.querySelector('#preview .frame img').hidden,
};)";

// Keeps what the window shows, the export panel's message in view, as `name`.png in the
// folder FOLVANE_TEST_SCREENSHOTS names; nothing without it.
Result<void> keep_screenshot(WebDriverSession& session, std::string_view name) {
  const char* keep = std::getenv("FOLVANE_TEST_SCREENSHOTS");
  if (keep == nullptr) return {};
  FOLV_STEP(session.execute("document.querySelector('#export .status').scrollIntoView({block: 'center'});"));
  // The page paints what it last drew a moment after.
  std::this_thread::sleep_for(500ms);
  auto png = session.screenshot();
  if (!png) return std::unexpected(png.error());
  input_fixtures::write_bytes(fs::path(keep) / fmt::format("{}.png", name), *png);
  return {};
}

TEST(WindowNewJobExport, ANewJobNeverWritesThePreviousJobsFile) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double w = 148 * kPointsPerMm, h = 210 * kPointsPerMm;
  const fs::path flyer_input = dir.path() / "flyer art.pdf";
  input_fixtures::write_bytes(flyer_input, pdf_of(1, w, h, 0, dark_fill(w, h)));
  const fs::path card_input = dir.path() / "card art.pdf";
  input_fixtures::write_bytes(card_input, pdf_of(2, 85 * kPointsPerMm, 55 * kPointsPerMm, 0, ""));
  const fs::path flyer = dir.path() / "flyer.pdf";
  const fs::path card = dir.path() / "card.pdf";
  std::string flyer_pdf;
  Json after_new, refused;

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, flyer_input, "flyer art.pdf (1 page)"); !added) return added;
    auto exported = export_to(session, flyer, kPatience);
    if (!exported) return exported;
    if ((*exported)["export_status"] != "Exported to " + flyer.string() + ".") return exported;
    flyer_pdf = input_fixtures::read_bytes(flyer);
    FOLV_STEP(keep_screenshot(session, "new-job-1-flyer-exported"));

    FOLV_STEP(press(session, "#project button[name=new]"));
    auto fresh = wait_for_script(session, kPanel, "the new job's export panel", [](const Json& panel) {
      return panel["inputs"].empty() && panel["export_status"] == "";
    });
    if (!fresh) return fresh;
    after_new = *fresh;
    FOLV_STEP(keep_screenshot(session, "new-job-2-after-new"));

    if (auto added = add_file(session, card_input, "card art.pdf (2 pages)"); !added) return added;
    // The previous job's path typed again: refused, naming the file.
    auto onto_flyer = export_to(session, flyer, kPatience);
    if (!onto_flyer) return onto_flyer;
    refused = *onto_flyer;
    FOLV_STEP(keep_screenshot(session, "new-job-3-refused"));
    auto own = export_to(session, card, kPatience);
    if (!own) return own;
    FOLV_STEP(keep_screenshot(session, "new-job-4-card-exported"));
    return own;
  });
  ASSERT_TRUE(page) << page.error();

  // The new job shows no file and no message of the one before.
  EXPECT_EQ(after_new["output_path"], "") << after_new.dump();
  EXPECT_EQ(after_new["output_name"], "");
  EXPECT_EQ(after_new["reveal"], false);
  EXPECT_EQ(after_new["preview_shown"], false) << "the flyer's sheet is not shown for the new job";
  EXPECT_EQ(refused["export_status"],
            "Export failed: Output file exists and was not chosen for this job; choose it with Choose\u2026 to "
            "replace it: " + flyer.string());
  EXPECT_EQ((*page)["export_status"], "Exported to " + card.string() + ".");
  // The flyer is the flyer job's export, byte for byte; the card went to its own file.
  EXPECT_TRUE(input_fixtures::read_bytes(flyer) == flyer_pdf) << "the flyer was replaced";
  EXPECT_EQ(page_count(flyer), 1);
  EXPECT_TRUE(qpdf_checks(card));
}

}  // namespace
}  // namespace folvane::testing
