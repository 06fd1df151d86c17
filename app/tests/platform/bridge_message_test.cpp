#include "platform/bridge_message.hpp"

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
  EXPECT_EQ(call->args.error(),
            "invalid args for command `job_export`: duplicate field `output_path` at line 1 column 80");

  EXPECT_FALSE(parse_bridge_message(R"({"id":-1,"name":"job_get"})"));
  EXPECT_FALSE(parse_bridge_message(R"({"id":1,"name":"job_get")"));
}

}  // namespace
}  // namespace folvane::platform
