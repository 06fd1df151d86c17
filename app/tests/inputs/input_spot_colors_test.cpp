/*
 * Checks how the colorant names of a PDF are collected, cached by content hash and sent to the
 * caller. The first test goes through the command dispatcher with a single worker slot, the second
 * calls spot_colors_task directly, and the third fills SpotColorCache alone. The task looks in the
 * cache under the input's hash before it reads the file, and stores its result when the reading
 * succeeds.
 */
#include "folvane/inputs/input_spot_colors.hpp"
#include "folvane/inputs/spot_color_cache.hpp"
#include "folvane/runtime/worker_limits.hpp"

#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using input_fixtures::ScopedEnv;
using input_fixtures::TempDir;
using testing::CommandHarness;

// Maps one tint value to four CMYK amounts, from no ink at 0 to full strength at 1. One input fits
// both colour spaces below, as the DeviceN names a single colorant.
constexpr std::string_view kTint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>";

// One page whose resources hold a Separation over `colorant` and a DeviceN over Cyan.
std::string spot_pdf(std::string_view colorant) {
  // `colorant` is written straight behind the slash as a PDF name, so it must hold no spaces or
  // delimiters.
  return input_fixtures::pdf_with_pages(
      {fmt::format("/MediaBox [0 0 100 100] /Resources << /ColorSpace << /A [/Separation /{0} /DeviceCMYK {1}] "
                   "/B [/DeviceN [/Cyan] /DeviceCMYK {1}] >> >>",
                   colorant, kTint)});
}

// The hash is whatever the caller says and is not computed from the file, which lets a test pair
// one hash with changed or deleted content.
core::Input pdf_input(const fs::path& path, std::string hash) {
  core::Input input;
  input.stored_path = path.string();
  input.filename = path.filename().string();
  input.hash_hex = std::move(hash);
  return input;
}

TEST(InputSpotColors, RepliesTheNamesAsAJsonArrayThroughTheDispatcher) {
  TempDir dir;
  // Set before the harness is built, so that its application data goes to the scratch folder.
  // Destruction runs in reverse, so the harness is gone before the variable and the folder are.
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  CommandHarness harness;
  ASSERT_TRUE(harness.state().worker_limits().set_max(1));
  input_fixtures::write_bytes(dir.path() / "spots.pdf", spot_pdf("Gold"));
  input_fixtures::write_png(dir.path() / "logo.png", 20, 10);
  const std::string job = harness.job_with_input(dir.path() / "spots.pdf");
  ASSERT_TRUE(harness.call("input_add", {{"id", job}, {"path", (dir.path() / "logo.png").string()}}));
  const core::Json inputs = harness.ok("job_get", {{"id", job}})["inputs"];
  const std::string pdf = inputs[0]["id"];
  const std::string png = inputs[1]["id"];

  // The reply is compared as raw JSON text. Cyan comes first although its colour space stands
  // second in the resources.
  EXPECT_EQ(harness.call("input_spot_colors", {{"id", job}, {"inputId", pdf}}).value(), R"(["Cyan","Gold"])");
  EXPECT_EQ(harness.call("input_spot_colors", {{"id", job}, {"inputId", png}}).value(), "[]");
  const std::string other = harness.new_job();
  // An input is looked up within the given job, so one that exists in another job is not found.
  EXPECT_EQ(harness.error("input_spot_colors", {{"id", other}, {"inputId", pdf}}), "Input not found: " + pdf);
  const std::string unknown = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  EXPECT_EQ(harness.error("input_spot_colors", {{"id", unknown}, {"inputId", pdf}}), "Job not found: " + unknown);
  // The one slot was given back after every call.
  EXPECT_TRUE(harness.state().worker_limits().try_acquire().has_value());
}

TEST(InputSpotColors, ATaskStoresSuccessesOnlyAndAnswersLaterCallsFromTheCache) {
  TempDir dir;
  SpotColorCache cache;
  const fs::path file = dir.path() / "spots.pdf";
  input_fixtures::write_bytes(file, spot_pdf("Gold"));
  EXPECT_EQ(spot_colors_task(pdf_input(file, "aa"), cache).value(), (std::vector<std::string>{"Cyan", "Gold"}));
  // Equal content is not read again.
  fs::remove(file);
  // With the file gone, the same answer can come from the cache alone.
  EXPECT_EQ(spot_colors_task(pdf_input(file, "aa"), cache).value(), (std::vector<std::string>{"Cyan", "Gold"}));

  // A failure names the file and leaves no entry, so a mended file is read on the next call.
  const fs::path broken = dir.path() / "broken.pdf";
  input_fixtures::write_bytes(broken, input_fixtures::pdf_with_pages({"/Resources << /XObject << /X 9 >> >>"}));
  EXPECT_EQ(spot_colors_task(pdf_input(broken, "bb"), cache).error(),
            "broken.pdf: malformed: page 1: object 3 0 /Resources: /XObject /X is a Integer, expected a reference");
  EXPECT_EQ(cache.find("bb"), std::nullopt);
  // The hash stays "bb" though the content changes, so a stored failure would be returned here in
  // place of Teal.
  input_fixtures::write_bytes(broken, spot_pdf("Teal"));
  EXPECT_EQ(spot_colors_task(pdf_input(broken, "bb"), cache).value(), (std::vector<std::string>{"Cyan", "Teal"}));

  const fs::path locked = dir.path() / "locked.pdf";
  const auto made = folv::pdf::testing::run_tool("qpdf --encrypt secret owner 256 -- '" + broken.string() + "' '" +
                                                 locked.string() + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(spot_colors_task(pdf_input(locked, "cc"), cache).error(),
            fmt::format("locked.pdf: malformed: pdf: {}: PDF is encrypted and needs a password; remove the "
                        "protection and import it again",
                        locked.string()));
}

TEST(InputSpotColors, TheCacheEvictsTheOldestKeyBeyond256) {
  SpotColorCache cache;
  // Fills the cache to its limit with k0 to k255, without evicting anything.
  for (int i = 0; i < 256; ++i) cache.store(fmt::format("k{}", i), {fmt::format("n{}", i)});
  // Neither a lookup nor a second store of a present key moves it up the queue.
  EXPECT_EQ(cache.find("k0"), (std::vector<std::string>{"n0"}));
  cache.store("k1", {"again"});
  // The 257th key pushes out k0, although it was looked up a moment ago.
  cache.store("k256", {});
  EXPECT_EQ(cache.find("k0"), std::nullopt);
  EXPECT_EQ(cache.find("k1"), (std::vector<std::string>{"again"}));
  // k1 goes next in spite of its newer value, because storing again replaced the names and kept
  // its place.
  cache.store("k257", {});
  EXPECT_EQ(cache.find("k1"), std::nullopt);
  EXPECT_EQ(cache.find("k2"), (std::vector<std::string>{"n2"}));
  // A stored empty list is a hit and differs from nullopt, so a file without spot colours need not
  // be read again.
  EXPECT_EQ(cache.find("k257"), std::vector<std::string>());
}

}  // namespace
}  // namespace folvane
