#include "folv/core/job_bleed.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "folv/core/job.hpp"

namespace folv::core {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Job two_inputs() {
  Job job;
  job.bleed.manual = {9, 8, 7, 6};
  job.inputs.resize(2);
  job.inputs[0].bleed_override = Bleed{3, nan, 1, -2};
  return job;
}

TEST(JobBleed, ManualBleedIsEveryInputsInSheetSides) {
  Job job = two_inputs();
  job.bleed.mode = BleedMode::PerSide;
  for (const Input& input : job.inputs) {
    const InputBleed given = input_bleed(job, input);
    EXPECT_TRUE(given.in_sheet_sides);
    EXPECT_EQ(to_json_text(given.bleed), R"({"top":9.0,"right":8.0,"bottom":7.0,"left":6.0})");
  }
  EXPECT_EQ(to_json_text(widest_bleed(job)), R"({"top":9.0,"right":8.0,"bottom":7.0,"left":6.0})");
}

TEST(JobBleed, AutomaticBleedIsEachInputsOwn) {
  Job job = two_inputs();
  EXPECT_FALSE(input_bleed(job, job.inputs[0]).in_sheet_sides);
  EXPECT_EQ(input_bleed(job, job.inputs[0]).bleed.top, 3);
  EXPECT_EQ(to_json_text(input_bleed(job, job.inputs[1]).bleed), R"({"top":0.0,"right":0.0,"bottom":0.0,"left":0.0})");
  // NaN and a negative edge never widen the sheet's bleed.
  EXPECT_EQ(to_json_text(widest_bleed(job)), R"({"top":3.0,"right":0.0,"bottom":1.0,"left":0.0})");
  job.inputs[1].bleed_override = Bleed{1, 4, 5, 0.5};
  EXPECT_EQ(to_json_text(widest_bleed(job)), R"({"top":3.0,"right":4.0,"bottom":5.0,"left":0.5})");
}

}  // namespace
}  // namespace folv::core
