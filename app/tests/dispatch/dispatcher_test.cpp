/*
 * Checks how the dispatcher matches command names and decodes arguments, by sending calls through
 * the in-process harness and comparing the replies. Each test builds its own harness, so no job
 * carries over from one to another. Where a case needs to get past the `id` argument, a job is
 * created first and its real id passed, so that the later argument is the one refused.
 */
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"

namespace folvane {
namespace {

using folv::core::Json;
using testing::CommandHarness;

TEST(Dispatcher, MatchesWholeNamesExactly) {
  CommandHarness harness;
  EXPECT_EQ(harness.ok("ping"), "pong");
  // Near misses of real names: another case, a trailing space, one letter too many. Folding case,
  // trimming or matching by prefix would let one through.
  for (const char* name : {"Ping", "ping ", "", "app_info", "job_gets"}) {
    EXPECT_FALSE(is_command(name)) << name;
    // The harness itself makes this text when `dispatch_command` returns false.
    EXPECT_EQ(harness.call(name).error(), "not handled") << name;
  }
}

TEST(Dispatcher, RefusesArgumentsBeforeTheBodyRuns) {
  CommandHarness harness;
  const std::string job = harness.new_job();
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  // The `sheet` values sit just outside u32: -1 is one below 0, and 4294967296 is 2^32, one above
  // the largest. 1.5 is refused for its type, not its range.
  const Case cases[] = {
      {"job_get", Json::object(), "invalid args `id` for command `job_get`: command job_get missing required key id"},
      {"job_get", Json{{"id", 42}},
       "invalid args `id` for command `job_get`: invalid type: integer `42`, expected a string"},
      {"job_get", Json{{"id", job.substr(1)}}, "invalid args `id` for command `job_get`: invalid length"},
      {"job_get", Json{{"id", nullptr}},
       "invalid args `id` for command `job_get`: invalid type: null, expected a string"},
      {"input_remove", Json{{"id", job}},
       "invalid args `inputId` for command `input_remove`: command input_remove missing required key inputId"},
      // The first argument that cannot be taken decides.
      {"input_remove", Json{{"inputId", 1}},
       "invalid args `id` for command `input_remove`: command input_remove missing required key id"},
      {"plan_back_to_front_rect", Json{{"id", job}, {"sheet", -1}, {"rect", {0, 0, 1, 1}}},
       "invalid args `sheet` for command `plan_back_to_front_rect`: invalid value: integer `-1`, expected u32"},
      {"plan_back_to_front_rect", Json{{"id", job}, {"sheet", 4294967296}, {"rect", {0, 0, 1, 1}}},
       "invalid args `sheet` for command `plan_back_to_front_rect`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"plan_back_to_front_rect", Json{{"id", job}, {"sheet", 1.5}, {"rect", {0, 0, 1, 1}}},
       "invalid args `sheet` for command `plan_back_to_front_rect`: invalid type: floating point `1.5`, expected u32"},
      {"job_set", Json{{"id", job}, {"patch", Json::object()}},
       "invalid args `patch` for command `job_set`: missing field `merge_patch_json`"},
      {"telemetry_set", Json{{"enabled", "yes"}},
       "invalid args `enabled` for command `telemetry_set`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness.error(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  }
}

TEST(Dispatcher, BytesPayloadFailsOnlyCommandsWithArguments) {
  CommandHarness harness;
  EXPECT_EQ(harness.call_args("job_get", CommandArgs::bytes()).error(),
            "invalid args `id` for command `job_get`: command job_get expected a value for key id but the IPC call "
            "used a bytes payload");
  // `call_args` gives the raw JSON text, so the quotes belong to the reply; `ok` would parse them
  // away.
  EXPECT_EQ(*harness.call_args("ping", CommandArgs::bytes()), "\"pong\"");
}

TEST(Dispatcher, IgnoresKeysTheCommandDoesNotName) {
  CommandHarness harness;
  const std::string job = harness.new_job();
  // The matching id shows that the command ran on the named job despite the extra key.
  EXPECT_EQ(harness.ok("job_get", {{"id", job}, {"foo", 1}})["id"], job);
}

}  // namespace
}  // namespace folvane
