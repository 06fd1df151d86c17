// Exports run through the command layer in a folder of their own, up to their final event.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "fixtures.hpp"
#include "folv/color/icc_dir.hpp"
#include "folvane/export/embed_stage.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane::testing {

// The output of a checking tool that must succeed.
inline std::string tool(const std::string& command) {
  const auto result = folv::pdf::testing::run_tool(command);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  return result.output;
}

// Needs the output profiles that scripts/setup places; starts with an empty converted-page cache.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(folv::color::icc_dir() / "GenericCMYK.icc"))
        << "scripts/setup places the output profiles";
    ConvertedPageCache::global().clear();
  }

  void set(const std::string& job, const folv::core::Json& patch) {
    ASSERT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", patch.dump()}}}}));
  }

  // Exports the job onto `output` as chosen in the save dialog, whichever job wrote it
  // before; the payload of its final event when that is not "folv:done".
  std::string run(const std::string& job, const std::filesystem::path& output, std::string_view flavour) {
    harness.state().output_claims().chosen(output);
    auto started = harness.call("job_export", {{"id", job},
                                               {"opts", {{"output_path", output.string()}, {"flavour", flavour}}},
                                               {"exportId", folv::core::Ulid::generate().to_string()}});
    if (!started) return started.error();
    ++exports_;
    if (!harness.events().wait_for_final(std::chrono::seconds(60), exports_)) return "no final event";
    // A copy of the events recorded so far.
    const std::vector<RecordedEvent> events = harness.events().events();
    return events.back().name == "folv:done" ? std::string() : events.back().payload_text;
  }

  input_fixtures::TempDir dir;
  input_fixtures::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  CommandHarness harness;
  std::size_t exports_ = 0;
};

}  // namespace folvane::testing
