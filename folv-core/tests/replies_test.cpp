/*
 * Checks that serialize_side_field appends only the "side" member, leaving the comma before it and
 * the closing brace to its caller.
 */
#include "folv/core/replies.hpp"

#include <gtest/gtest.h>

namespace folv::core {
namespace {

TEST(Replies, SideField) {
  std::string out = R"({"sheet":1,)";
  serialize_side_field(out, Side::Back);
  out += '}';
  EXPECT_EQ(out, R"({"sheet":1,"side":"Back"})");
  EXPECT_EQ(to_json_text(Side::Front), R"("Front")");
}

}  // namespace
}  // namespace folv::core
