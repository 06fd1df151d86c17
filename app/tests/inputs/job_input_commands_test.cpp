/*
 * Drives the commands that add PDF inputs to a job, mostly through a command harness and once on a
 * real runtime. The fixture gives each test its own data directory, a one-page PDF and a fresh
 * job; replies are then compared with what `job_get` returns, so reply and stored state must
 * agree. The last test needs no PDF: it hands `input_add` an ingest function that blocks on a
 * latch, and checks that another command is answered while four such ingests are pending.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>

#include "commands/command_harness.hpp"
#include "folvane/dispatch/dispatcher.hpp"
#include "folvane/dispatch/make_app_state.hpp"
#include "folvane/inputs/job_input_commands.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

using folv::core::Json;
using input_fixtures::ScopedEnv;
using input_fixtures::TempDir;
using testing::CommandHarness;

// Member order matters: `data_home` is set from `dir` before `harness` is built and `job` created.
// Destruction runs the other way, so the harness goes while its directory still stands.
class JobInputCommands : public ::testing::Test {
 protected:
  JobInputCommands() {
    // Unequal sides and a quarter turn let the size checks tell a turned page, 300 by 200, from
    // the unturned 200 by 300.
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
  // The same file added twice makes two inputs: the ids differ although the content hash is equal.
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
  // The missing path comes first, so a batch that stopped at its first failure would leave `added`
  // empty.
  const Json reply = harness.ok("input_add_batch", {{"id", job}, {"paths", {missing, pdf.string()}}});
  ASSERT_EQ(reply["added"].size(), 1u);
  ASSERT_EQ(reply["failed"].size(), 1u);
  EXPECT_EQ(reply["failed"][0]["path"], missing);
  EXPECT_EQ(harness.ok("job_get", {{"id", job}})["inputs"], reply["added"]);
}

TEST_F(JobInputCommands, UnknownJobChangesNothing) {
  const std::string unknown = folv::core::Ulid::generate().to_string();
  EXPECT_EQ(harness.error("input_add", {{"id", unknown}, {"path", pdf.string()}}), "Job not found: " + unknown);
  EXPECT_EQ(harness.error("input_add_batch", {{"id", unknown}, {"paths", {pdf.string()}}}),
            "Job not found: " + unknown);
  // Nothing ingested, nothing to store: a normal reply.
  EXPECT_EQ(harness.ok("input_add_batch", {{"id", unknown}, {"paths", Json::array()}}),
            (Json{{"added", Json::array()}, {"failed", Json::array()}}));
  // An asynchronous command answers its argument errors from its task.
  EXPECT_EQ(harness.error("input_add", {{"id", job}}),
            "invalid args `path` for command `input_add`: command input_add missing required key path");
  // A number stands where a path string belongs. The check stops at the prefix, since the reader's
  // reason follows it.
  EXPECT_TRUE(harness.error("input_add_batch", {{"id", job}, {"paths", {1}}})
                  .starts_with("invalid args `paths` for command `input_add_batch`: "));
}

// Slow ingests on a pool of two asynchronous threads: their commands wait on the blocking
// pool without holding those threads, so a fifth command still answers at once.
TEST(AsyncCommands, SlowIngestsLeaveTheAsyncPoolFree) {
  // With two threads, two ingests that held theirs would be enough to keep the fifth command
  // waiting.
  Runtime runtime({.async_threads = 2});
  const CommandContext context{*make_app_state(), nullptr, &runtime};
  auto call = [&](std::string_view name, Json args) {
    // A promise can't be copied; the shared pointer lets the callback be copied and keeps the
    // promise alive until the reply is set.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto reply = promise->get_future();
    EXPECT_TRUE(dispatch_command(context, name, CommandArgs::json(std::move(args)),
                                 [promise](CommandResult result) { promise->set_value(std::move(result)); }));
    return reply;
  };
  const std::string job = folv::core::parse_json(call("job_new", Json::object()).get().value())->get<std::string>();

  std::latch finish(1);
  const IngestFn slow = [&](const std::string& path) -> IngestOutcome {
    finish.wait();
    folv::core::Input input;
    input.filename = path;
    return input;
  };
  std::vector<std::future<CommandResult>> adds;
  for (int i = 0; i < 4; ++i) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    adds.push_back(promise->get_future());
    // As the dispatcher runs input_add: the body on the asynchronous pool.
    (void)runtime.spawn("test", [&, promise, path = "in" + std::to_string(i)] {
      input_add(
          context.state, runtime, *folv::core::Ulid::parse(job), path,
          [promise](CommandResult result) { promise->set_value(std::move(result)); }, slow);
    });
  }

  const std::string unknown = folv::core::Ulid::generate().to_string();
  auto fifth = call("input_page_size", {{"inputId", unknown}, {"page", 1}});
  ASSERT_EQ(fifth.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(fifth.get().error(), "Input not found: " + unknown);
  // The adds must still be pending here, or the fifth answer would prove nothing about waiting
  // ingests.
  for (const auto& add : adds) EXPECT_NE(add.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

  // Must come before the `get` calls: the ingests wait on this latch, so those calls would
  // otherwise block for ever.
  finish.count_down();
  for (auto& add : adds) EXPECT_TRUE(add.get().has_value());
  EXPECT_EQ(context.state->jobs().get(*folv::core::Ulid::parse(job))->inputs.size(), 4u);
}

}  // namespace
}  // namespace folvane
