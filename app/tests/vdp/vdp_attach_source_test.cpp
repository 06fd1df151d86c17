/*
 * Runs the vdp_attach_source command through the harness and then reads the job back from the
 * store, to show what a refusal leaves alone and what a success writes. The stored job is compared
 * as JSON text, so an unintended change to another serialised setting shows up too.
 */
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "log_capture.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
using core::Json;

class VdpAttachSource : public ::testing::Test {
 protected:
  // Returns a copy, so edits to it reach the store only through put(). The id must parse and
  // belong to a stored job.
  core::Job job(const std::string& id) { return *harness.state().jobs().get(*core::Ulid::parse(id)); }

  testing::CommandHarness harness;
};

TEST_F(VdpAttachSource, RefusesAMissingJobAndMalformedArgumentsWithoutChangingTheStore) {
  const std::string id = harness.new_job();
  const Json csv = {{"type", "csv"}, {"stored_path", "/data/a.csv"}, {"delimiter", ";"}, {"has_header", true}};
  // Well formed but never stored, so the lookup is what fails, not the argument parsing.
  const std::string other = core::Ulid::generate().to_string();
  EXPECT_EQ(harness.error("vdp_attach_source", {{"id", other}, {"source", csv}}), "Job not found: " + other);

  const std::vector<std::pair<Json, std::string>> malformed{
      {{{"id", id}}, "`source`"},
      {{{"id", "not-a-ulid"}, {"source", csv}}, "`id`"},
      {{{"id", id}, {"source", {{"type", "parquet"}, {"stored_path", "/a"}}}}, "`source`"},
      {{{"id", id}, {"source", {{"type", "csv"}, {"stored_path", "/a"}, {"delimiter", ";;"}, {"has_header", true}}}},
       "`source`"},
  };
  for (const auto& [args, key] : malformed) {
    const std::string error = harness.error("vdp_attach_source", args);
    // Only the start is compared, which names the argument at fault; the explanation after it is
    // left open.
    EXPECT_TRUE(error.starts_with("invalid args " + key + " for command `vdp_attach_source`")) << error;
  }
  EXPECT_EQ(harness.error("vdp_attach_source", {{"id", id}, {"source", {{"type", "json"}, {"stored_path", "r.json"}}}}),
            "Path must be absolute: r.json");
  // Checked once after all the refusals: had one of them created settings for this job, they would
  // still be here.
  EXPECT_FALSE(job(id).vdp);
}

TEST_F(VdpAttachSource, CreatesSettingsOrReplacesOnlyTheSource) {
  folv::core::testing::LogCapture log({"folvane_lib::commands"});
  const std::string id = harness.new_job();
  // Drops what creating the job may have logged, since the whole list of lines is compared below.
  log.clear();
  // The file is not looked at here.
  const Json missing_file = {{"type", "json"}, {"stored_path", "/nowhere/records.json"}};
  EXPECT_EQ(harness.ok("vdp_attach_source", {{"id", id}, {"source", missing_file}}), nullptr);
  const auto created = job(id).vdp;
  ASSERT_TRUE(created);
  EXPECT_EQ(core::to_json_text(*created),
            R"({"source":{"type":"json","stored_path":"/nowhere/records.json"},"fields":[],"counters":[],)"
            R"("barcodes":[],"placeholder_syntax":{"type":"preset","preset":"AtAt"}})");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"vdp_attach_source job=" + id});

  core::Job edited = job(id);
  // Values that differ from the defaults seen above, so that rebuilding the settings instead of
  // replacing the source would be noticed.
  edited.vdp->placeholder_syntax = core::placeholder_syntax::Preset{core::PlaceholderPreset::DoubleBrace};
  edited.vdp->counters.push_back(core::Counter{.name = "n", .start = 1, .step = 1});
  harness.state().jobs().put(edited);
  const Json sqlite = {{"type", "sqlite"}, {"stored_path", "/data/db.sqlite"}, {"query", "SELECT 1"}};
  EXPECT_EQ(harness.ok("vdp_attach_source", {{"id", id}, {"source", sqlite}}), nullptr);
  core::Job expected = edited;
  expected.vdp->source = core::vdp_source::Sqlite{"/data/db.sqlite", "SELECT 1"};
  EXPECT_EQ(core::to_json_text(job(id)), core::to_json_text(expected));
}

}  // namespace
}  // namespace folvane
