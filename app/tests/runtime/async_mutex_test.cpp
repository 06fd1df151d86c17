#include "folvane/runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace folvane {
namespace {

TEST(AsyncMutex, WaitersResumeInTurnWhenTheHolderReleases) {
  auto mutex = AsyncMutex::create();
  std::vector<int> order;
  std::optional<AsyncMutex::Guard> held;
  mutex->lock([&](AsyncMutex::Guard guard) {
    order.push_back(1);
    held.emplace(std::move(guard));
  });
  std::optional<AsyncMutex::Guard> second;
  mutex->lock([&](AsyncMutex::Guard guard) {
    order.push_back(2);
    second.emplace(std::move(guard));
  });
  mutex->lock([&](AsyncMutex::Guard) { order.push_back(3); });  // releases at once
  EXPECT_EQ(order, std::vector<int>{1});                        // nothing waited on a thread

  held.reset();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  second.reset();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  mutex->lock([&](AsyncMutex::Guard) { order.push_back(4); });  // free again
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace folvane
