#include "folvane/startup/telemetry_commands.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folvane/startup/telemetry_consent.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

using testing::TempDir;

TEST(TelemetryConsent, RoundTripsThroughTheFile) {
  TempDir config;
  EXPECT_EQ(load_telemetry_consent(config.path()), false);
  ASSERT_TRUE(save_telemetry_consent(config.path(), true));
  const auto file = config.path() / "folvane" / "telemetry.json";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\"crash_reporting_enabled\":true}");
  EXPECT_EQ(load_telemetry_consent(config.path()), true);
  EXPECT_EQ(*telemetry_get(config.path()), "true");
  EXPECT_EQ(telemetry_get(std::nullopt).error(), "No user config directory is available");
  EXPECT_EQ(telemetry_set(std::nullopt, true).error(), "No user config directory is available");
}

TEST(TelemetryConsent, RefusesFilesItCannotRead) {
  TempDir config;
  const auto file = config.path() / "folvane" / "telemetry.json";
  std::filesystem::create_directories(file.parent_path());
  const std::string shown = file.string();
  struct Case {
    std::string content;
    std::optional<bool> consent;
    std::string error;
  };
  const Case cases[] = {
      {"{\"crash_reporting_enabled\":false,\"other\":1}", false, ""},
      {"{\"crash_reporting_enabled\":\"yes\"}", std::nullopt,
       shown + ": \"crash_reporting_enabled\" must be true or false"},
      {"{}", std::nullopt, shown + ": missing \"crash_reporting_enabled\""},
      {"[true]", std::nullopt, shown + ": missing \"crash_reporting_enabled\""},
      {"", std::nullopt, "Invalid JSON in " + shown + ": "},
      {"\xEF\xBB\xBF{\"crash_reporting_enabled\":true}", std::nullopt, "Invalid JSON in " + shown + ": "},
      {"{\"crash_reporting_enabled\":\"\xFF\"}", std::nullopt, "Cannot read " + shown + ": "},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    const auto loaded = load_telemetry_consent(config.path());
    if (c.consent) {
      EXPECT_EQ(loaded, *c.consent) << c.content;
    } else {
      ASSERT_FALSE(loaded) << c.content;
      EXPECT_TRUE(loaded.error().starts_with(c.error)) << loaded.error();
    }
  }
}

TEST(TelemetryConsent, AFolderInPlaceOfTheFileIsAReadError) {
  TempDir config;
  const auto file = config.path() / "folvane" / "telemetry.json";
  std::filesystem::create_directories(file);
  const auto loaded = load_telemetry_consent(config.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Cannot read " + file.string() + ": Is a directory");
}

TEST(TelemetryConsent, SaveNeverWritesThroughALinkLeftAtItsTemporaryName) {
  TempDir config;
  const auto folder = config.path() / "folvane";
  std::filesystem::create_directories(folder);
  const auto victim = config.path() / "victim.txt";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, folder / fmt::format("telemetry.json.{}.tmp", ::getpid()));

  ASSERT_TRUE(save_telemetry_consent(config.path(), true));
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "telemetry.json"));
  EXPECT_EQ(load_telemetry_consent(config.path()), true);
}

TEST(TelemetryConsent, FailedSaveNamesTheFolderOrFile) {
  TempDir config;
  // A plain file where the product folder should be.
  std::ofstream(config.path() / "folvane") << "x";
  const auto saved = save_telemetry_consent(config.path(), true);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Cannot create " + (config.path() / "folvane").string() + ": "))
      << saved.error();

  TempDir other;
  // A folder where the file should be: the rename fails and the temporary file goes.
  std::filesystem::create_directories(other.path() / "folvane" / "telemetry.json" / "x");
  const auto blocked = save_telemetry_consent(other.path(), false);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Cannot write " + (other.path() / "folvane" / "telemetry.json").string()))
      << blocked.error();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.path() / "folvane"), {}), 1);
}

}  // namespace
}  // namespace folvane
