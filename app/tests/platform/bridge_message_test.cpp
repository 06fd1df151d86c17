/*
 * Checks how a text message from the page becomes a call with an id, a name and arguments. Failure
 * has two levels: a message whose id can't be had is refused as a whole, while bad arguments leave
 * the call standing with an error in `args`, so the answer can still be sent under its id.
 */
#include "folvane/shell/bridge_message.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace folvane::platform {
namespace {

TEST(BridgeMessage, ReadsTheCallAndRefusesARepeatedKeyInItsArguments) {
  auto call = parse_bridge_message(R"({"id":7,"name":"job_get","args":{"id":"x"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->name, "job_get");
  EXPECT_EQ(call->args.value(), folv::core::Json({{"id", "x"}}));

  // A repeated key in `opts` still reaches its caller, as the reader's refusal.
  call = parse_bridge_message(
      R"({"id":8,"name":"job_export","args":{"opts":{"output_path":"/a.pdf","output_path":"/b.pdf"}}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 8u);
  // The column counts from the start of the whole message, not of `args`: character 80 is the
  // closing quote of the second `output_path`.
  EXPECT_EQ(call->args.error(),
            "invalid args for command `job_export`: duplicate field `output_path` at line 1 column 80");

  EXPECT_FALSE(parse_bridge_message(R"({"id":-1,"name":"job_get"})"));
  EXPECT_FALSE(parse_bridge_message(R"({"name":"job_get","id":)"));
}

// Arguments the reader refuses still get an answer: the page's promise never waits for ever.
TEST(BridgeMessage, UnreadableArgumentsAreAnsweredWithTheirError) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The id and name come before the fault in each text. The last one has complete arguments and
  // lacks the outer brace, and that too is reported through `args`.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":3,"name":"job_get","args":{"id":"\ud800"}})", "hex escape"},
      {R"({"id":3,"name":"job_get","args":{"id":)" + deep + "}}", "recursion limit exceeded"},
      {R"({"id":3,"name":"job_get","args":{"id":"x"})", "EOF while parsing an object"},
  };
  for (const auto& [text, reason] : cases) {
    const auto call = parse_bridge_message(text);
    ASSERT_TRUE(call) << text;
    EXPECT_EQ(call->id, 3u);
    EXPECT_EQ(call->name, "job_get");
    ASSERT_FALSE(call->args) << text;
    EXPECT_THAT(call->args.error(), ::testing::StartsWith("invalid args for command `job_get`: "));
    EXPECT_THAT(call->args.error(), ::testing::HasSubstr(reason));
  }
}

}  // namespace
}  // namespace folvane::platform
