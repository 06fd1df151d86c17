#include "folvane/export/output_sheets_pool.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace folvane {
namespace {

namespace plan = folv::plan;
namespace vdp = folv::vdp;

plan::PlannedSheet sheet_of(std::uint32_t index) {
  plan::PlannedSheet sheet;
  sheet.index = index;
  return sheet;
}

vdp::SheetRecords records_of(std::uint32_t index) { return vdp::SheetRecords{.sheet_index = index}; }

// The front overlay names its sheet; the early sheets take longest, so that later ones
// are made first on several workers.
SheetPool::Overlay slow_early(const vdp::SheetRecords& records) {
  std::this_thread::sleep_for(std::chrono::microseconds(records.sheet_index < 4 ? 3000 : 100));
  return folv::sheet::SheetOverlay{.front = std::to_string(records.sheet_index)};
}

// Gives `count` sheets and takes each as the window fills, as the writer does, into
// `out`: the sheets taken, by index, and the first failure's text.
struct Walk {
  std::vector<std::uint32_t> taken;
  std::string failure;
};
void walk(SheetPool& pool, std::uint32_t count, Walk& out) {
  const auto take = [&] {
    auto made = pool.take();
    if (!made) {
      out.failure = made.error().message();
      return false;
    }
    EXPECT_EQ(made->overlay->front, std::to_string(made->sheet.index));
    out.taken.push_back(made->sheet.index);
    return true;
  };
  for (std::uint32_t i = 1; i <= count; ++i) {
    if (pool.full() && !take()) return;
    pool.give(sheet_of(i), records_of(i));
  }
  while (!pool.empty() && take()) {
  }
}

std::vector<std::uint32_t> one_to(std::uint32_t n) {
  std::vector<std::uint32_t> all;
  for (std::uint32_t i = 1; i <= n; ++i) all.push_back(i);
  return all;
}

TEST(SheetPool, TakesEverySheetInOrderWhateverFinishesFirst) {
  for (const std::uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    std::atomic<int> making{0};
    std::atomic<int> most{0};
    SheetPool pool(
        [&](const vdp::SheetRecords& records) {
          const int now = ++making;
          for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          auto made = slow_early(records);
          --making;
          return made;
        },
        workers);
    Walk done;
    walk(pool, 40, done);
    EXPECT_EQ(done.taken, one_to(40));
    EXPECT_EQ(done.failure, "");
    EXPECT_LE(most.load(), static_cast<int>(workers));
    if (workers > 1) {
      EXPECT_GT(most.load(), 1);
    }
  }
}

// The failure reported is that of the first failing sheet, as one thread would report
// it, even when a later sheet fails sooner; no sheet after a known failure is made.
TEST(SheetPool, TheFirstFailureInSheetOrderEndsTheWalk) {
  for (const std::uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    std::atomic<std::uint32_t> made_after{0};
    SheetPool pool(
        [&](const vdp::SheetRecords& records) -> SheetPool::Overlay {
          const std::uint32_t index = records.sheet_index;
          if (index == 9 || index == 10) {
            // Sheet 10 fails at once, sheet 9 later; a sheet after them takes long enough
            // that no worker is free for sheet 13 before sheet 10 has failed.
            std::this_thread::sleep_for(std::chrono::milliseconds(index == 9 ? 60 : 0));
            return std::unexpected(PipelineError(PipelineCode::VdpExpandError, "sheet " + std::to_string(index)));
          }
          if (index > 12) ++made_after;
          if (index > 10) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return slow_early(records);
        },
        workers);
    Walk done;
    walk(pool, 200, done);
    EXPECT_EQ(done.taken, one_to(8));
    EXPECT_EQ(done.failure, "sheet 9");
    EXPECT_EQ(made_after.load(), 0u);
  }
}

// What making a sheet throws reaches the taking thread with that sheet, as it would on
// one thread; the pool stops cleanly as the exception leaves.
TEST(SheetPool, WhatASheetThrowsIsThrownWhenItIsTaken) {
  for (const std::uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    Walk done;
    const auto run = [&] {
      SheetPool pool(
          [](const vdp::SheetRecords& records) {
            if (records.sheet_index == 5) throw std::runtime_error("no memory for sheet 5");
            return slow_early(records);
          },
          workers);
      walk(pool, 30, done);
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(done.taken, one_to(4));
  }
}

}  // namespace
}  // namespace folvane
