#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

using folv::core::Json;
using input_fixtures::ScopedEnv;
using input_fixtures::TempDir;
using testing::CommandHarness;

class JobInputCommands : public ::testing::Test {
 protected:
  JobInputCommands() {
    input_fixtures::write_bytes(pdf, input_fixtures::pdf_with_pages({"/MediaBox [0 0 200 300] /Rotate 90"}));
  }

  TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  std::filesystem::path pdf = dir.path() / "one.pdf";
  CommandHarness harness;
  std::string job = harness.new_job();
};

TEST_F(JobInputCommands, AddedInputsAreAppendedInCallOrderAndFoundByTheirId) {
  const Json first = harness.ok("input_add", {{"id", job}, {"path", pdf.string()}});
  const Json second = harness.ok("input_add", {{"id", job}, {"path", pdf.string()}});
  EXPECT_EQ(first["input_id"], first["input"]["id"]);
  EXPECT_NE(first["input_id"], second["input_id"]);
  EXPECT_EQ(first["input"]["hash_hex"], second["input"]["hash_hex"]);

  const Json stored = harness.ok("job_get", {{"id", job}})["inputs"];
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], first["input"]);
  EXPECT_EQ(stored[1], second["input"]);

  // A page turned by 90 degrees reports its size turned.
  const Json input_id = first["input_id"];
  EXPECT_EQ(harness.ok("input_page_size", {{"inputId", input_id}, {"page", 1}}), Json::array({300.0, 200.0}));
  EXPECT_EQ(harness.ok("input_page_boxes", {{"inputId", input_id}, {"page", 1}}),
            (Json{{"media_pt", {300.0, 200.0}}, {"trim_pt", {300.0, 200.0}}}));
  const std::string unknown = folv::core::Ulid::generate().to_string();
  EXPECT_EQ(harness.error("input_page_size", {{"inputId", unknown}, {"page", 1}}), "Input not found: " + unknown);
}

TEST_F(JobInputCommands, BatchAddsWhatItCanAndReportsTheRest) {
  const std::string missing = (dir.path() / "missing.pdf").string();
  const Json reply = harness.ok("input_add_batch", {{"id", job}, {"paths", {missing, pdf.string()}}});
  ASSERT_EQ(reply["added"].size(), 1u);
  ASSERT_EQ(reply["failed"].size(), 1u);
  EXPECT_EQ(reply["failed"][0]["path"], missing);
  EXPECT_EQ(harness.ok("job_get", {{"id", job}})["inputs"], reply["added"]);
}

TEST_F(JobInputCommands, UnknownJobChangesNothing) {
  const std::string unknown = folv::core::Ulid::generate().to_string();
  EXPECT_EQ(harness.error("input_add", {{"id", unknown}, {"path", pdf.string()}}), "Job not found: " + unknown);
  EXPECT_EQ(harness.error("input_add_batch", {{"id", unknown}, {"paths", {pdf.string()}}}), "Job not found: " + unknown);
  // Nothing ingested, nothing to store: a normal reply.
  EXPECT_EQ(harness.ok("input_add_batch", {{"id", unknown}, {"paths", Json::array()}}),
            (Json{{"added", Json::array()}, {"failed", Json::array()}}));
  // An asynchronous command answers its argument errors from its task.
  EXPECT_EQ(harness.error("input_add", {{"id", job}}),
            "invalid args `path` for command `input_add`: command input_add missing required key path");
  EXPECT_TRUE(harness.error("input_add_batch", {{"id", job}, {"paths", {1}}})
                  .starts_with("invalid args `paths` for command `input_add_batch`: "));
}

}  // namespace
}  // namespace folvane
