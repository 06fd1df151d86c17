#include "folvane/runtime/latest_calls.hpp"

#include <gtest/gtest.h>

namespace folvane {
namespace {

TEST(LatestCalls, ACallIsCancelledByTheNextOfItsKeyAlone) {
  LatestCalls calls;
  const auto first = calls.begin("preview_render A");
  const auto other = calls.begin("preview_render B");
  EXPECT_FALSE(first());
  const auto second = calls.begin("preview_render A");
  EXPECT_TRUE(first());
  EXPECT_FALSE(second());
  EXPECT_FALSE(other());
  const auto third = calls.begin("preview_render A");
  EXPECT_TRUE(second());
  EXPECT_FALSE(third());
}

}  // namespace
}  // namespace folvane
