#include "folvane/runtime/worker_limits.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "folvane/export/export_registry.hpp"

namespace folvane {
namespace {

using namespace std::chrono_literals;

ProcessorCount processors(std::uint32_t n) {
  return [n]() -> std::expected<std::uint32_t, std::string> { return n; };
}

TEST(WorkerLimits, OneProcessorStartsAtTwoAndAcceptsOnlyOne) {
  auto limits = *WorkerLimits::create(processors(1));
  EXPECT_EQ(limits->limits()->max, 2u);
  EXPECT_EQ(limits->set_max(2).error(), "Worker count must be between 1 and 1, got 2");
  EXPECT_EQ(limits->set_max(0).error(), "Worker count must be between 1 and 1, got 0");
  EXPECT_TRUE(limits->set_max(1).has_value());
  EXPECT_EQ(limits->limits()->max, 1u);
}

TEST(WorkerLimits, UnknownProcessorCount) {
  auto failed = WorkerLimits::create(
      []() -> std::expected<std::uint32_t, std::string> { return std::unexpected(std::string("no sysfs")); });
  EXPECT_EQ(failed.error(), "Cannot determine the available parallelism: no sysfs");
}

TEST(WorkerLimits, WaiterPassesOnReleaseOrRaisedMax) {
  auto limits = *WorkerLimits::create(processors(4));
  ASSERT_TRUE(limits->set_max(2).has_value());
  auto a = limits->try_acquire();
  auto b = limits->try_acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(limits->try_acquire().has_value());

  // The waiter holds no thread: the release hands it the slot on the releasing thread.
  std::optional<WorkerSlot> granted;
  limits->acquire([&](WorkerSlot slot) { granted = std::move(slot); });
  EXPECT_FALSE(granted);
  b.reset();
  EXPECT_TRUE(granted);
  EXPECT_FALSE(limits->try_acquire().has_value());  // two taken again

  bool raised = false;
  limits->acquire([&](WorkerSlot) { raised = true; });
  EXPECT_FALSE(raised);
  ASSERT_TRUE(limits->set_max(3).has_value());
  EXPECT_TRUE(raised);
}

TEST(WorkerLimits, LoweredMaxWaitsForEveryRunningSlot) {
  auto limits = *WorkerLimits::create(processors(4));
  ASSERT_TRUE(limits->set_max(3).has_value());
  std::vector<WorkerSlot> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(*limits->try_acquire());
  ASSERT_TRUE(limits->set_max(1).has_value());
  slots.pop_back();
  slots.pop_back();
  EXPECT_FALSE(limits->try_acquire().has_value());
  slots.clear();
  EXPECT_TRUE(limits->try_acquire().has_value());
}

TEST(ExportRegistry, RegisterCancelRemove) {
  ExportRegistry registry;
  const folv::core::Ulid id{1, 2};
  auto flag = registry.register_export(id);
  ASSERT_TRUE(flag.has_value());
  EXPECT_EQ(registry.register_export(id).error(), "Export " + id.to_string() + " is already registered");
  registry.cancel(folv::core::Ulid{9, 9});
  EXPECT_FALSE((*flag)->load());
  registry.cancel(id);
  EXPECT_TRUE((*flag)->load());
  registry.remove(id);
  registry.remove(id);
  auto again = registry.register_export(id);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE((*again)->load());
}

// At exit every running export is cancelled, and the exit waits for their watchers to
// take them out of the registry, but not forever.
TEST(ExportRegistry, CancelAllAndWaitUntilEmpty) {
  ExportRegistry registry;
  const folv::core::Ulid first{1, 1}, second{2, 2};
  auto a = registry.register_export(first);
  auto b = registry.register_export(second);
  ASSERT_TRUE(a && b);
  registry.cancel_all();
  EXPECT_TRUE((*a)->load() && (*b)->load());
  EXPECT_FALSE(registry.wait_until_empty(20ms));
  std::thread watchers([&] {
    registry.remove(first);
    std::this_thread::sleep_for(10ms);
    registry.remove(second);
  });
  EXPECT_TRUE(registry.wait_until_empty(5s));
  watchers.join();
}

}  // namespace
}  // namespace folvane
