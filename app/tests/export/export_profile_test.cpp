/*
 * Checks how a printer profile pinned to a job affects its export, driving everything through
 * named commands on a harness. A pin is a profile id merged into the job, and it is resolved
 * against the stored profiles when the job is exported. One test pins an id that was never saved
 * and expects an error with no events; the other exports the same duplex job before and after
 * pinning a saved profile and compares the rendered pages. Each test gets its own temporary data
 * directory, so saved profiles do not carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "commands/command_harness.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "previews/raster_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;
using input_fixtures::ScopedEnv;
using testing::CommandHarness;

class ExportPrinterProfile : public ::testing::Test {
 protected:
  // A duplex job of two filled pages.
  std::string duplex_job() {
    const std::string content = "0 g 0 0 600 800 re f";
    const fs::path pdf = dir.path() / "in.pdf";
    // Both pages share content stream 5, and the references follow the order of this list, so
    // moving an object means renumbering them.
    input_fixtures::write_bytes(
        pdf, folv::pdf::testing::pdf_from_objects(
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << >> /Contents 5 0 R >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << >> /Contents 5 0 R >>",
                  fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)}));
    const std::string job = harness.new_job();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(harness.call("input_add", {{"id", job}, {"path", pdf.string()}}));
    EXPECT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", R"({"duplex":"LongEdge"})"}}}}));
    return job;
  }

  // Members are built in this order and destroyed in reverse: the directory must exist before the
  // variable points to it, and the variable must be set before the harness starts.
  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  CommandHarness harness;
};

TEST_F(ExportPrinterProfile, APinNamingNoProfileRefusesTheExport) {
  const std::string job = duplex_job();
  const std::string id = folv::core::Ulid::generate().to_string();
  // The job accepts an id that no profile has; only the export below reports it. Doubled braces
  // come out of fmt::format as single ones.
  ASSERT_TRUE(harness.call(
      "job_set", {{"id", job}, {"patch", {{"merge_patch_json", fmt::format(R"({{"printer_profile":"{}"}})", id)}}}}));
  EXPECT_EQ(
      harness.error("job_export", {{"id", job},
                                   {"opts", {{"output_path", (dir.path() / "x.pdf").string()}, {"flavour", "Pdf17"}}},
                                   {"exportId", id}}),
      fmt::format("pinned printer profile {} does not exist in the printer profile store", id));
  EXPECT_TRUE(harness.events().events().empty());
}

TEST_F(ExportPrinterProfile, BackSidesMoveByTheProfilesShiftAndFrontsStay) {
  constexpr double mm = 72.0 / 25.4;
  input_fixtures::write_bytes(dir.path() / "red.pdf", testing::filled_pdf(4, 300, 400));
  const std::string job = harness.job_with_input(dir.path() / "red.pdf");
  ASSERT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", R"({"duplex":"LongEdge"})"}}}}));
  std::size_t finished = 0;
  const auto export_to = [&](const fs::path& output) {
    ASSERT_EQ(*harness.call("job_export", {{"id", job},
                                           {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
                                           {"exportId", folv::core::Ulid::generate().to_string()}}),
              "null");
    ++finished;
    // The command returns before the file is finished, so this polls for up to 30 seconds (600
    // waits of 50 ms). Events accumulate over both exports, so the second call waits for two
    // "folv:done" events.
    for (int i = 0;
         i < 600 && std::ranges::count(harness.events().events(), "folv:done", &testing::RecordedEvent::name) <
                        static_cast<std::ptrdiff_t>(finished);
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(output));
  };
  // Exported before the pin is set, as the unshifted baseline.
  export_to(dir.path() / "plain.pdf");
  const std::string profile = folv::core::Ulid::generate().to_string();
  ASSERT_TRUE(harness.call(
      "printer_profile_save",
      {{"profile",
        {{"id", profile}, {"name", "Press"}, {"duplex_shift_x_pt", 2 * mm}, {"duplex_shift_y_pt", -1 * mm}}}}));
  ASSERT_TRUE(harness.call(
      "job_set",
      {{"id", job}, {"patch", {{"merge_patch_json", fmt::format(R"({{"printer_profile":"{}"}})", profile)}}}}));
  export_to(dir.path() / "shifted.pdf");

  // Rendered at 144 dpi: 2 mm right is 11.3 pixels, 1 mm down 5.7.
  const auto box = [&](const char* name, int page) {
    return testing::red_box(testing::poppler_page(dir.path() / name, page, 144, dir.path()));
  };
  const auto front = box("plain.pdf", 1), front_shifted = box("shifted.pdf", 1);
  const auto back = box("plain.pdf", 2), back_shifted = box("shifted.pdf", 2);
  // Either box may be missing if no red was found, so this must come before the dereferences.
  ASSERT_TRUE(front && front_shifted && back && back_shifted);
  EXPECT_EQ(front->left, front_shifted->left);
  EXPECT_EQ(front->top, front_shifted->top);
  // At 144 dpi a point is 2 pixels, hence the last factor.
  EXPECT_NEAR(static_cast<double>(back_shifted->left) - back->left, 2 * mm * 2, 1.0);
  // The profile's y shift is -1 mm, and PDF y grows upwards while pixel rows grow downwards, so
  // the expected difference is positive.
  EXPECT_NEAR(static_cast<double>(back_shifted->top) - back->top, 1 * mm * 2, 1.0);
}

}  // namespace
}  // namespace folvane
