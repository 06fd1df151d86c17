// Jobs a hostile file or patch makes huge end in bounded errors and bounded memory.
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "previews/hostile_files.hpp"

namespace folvane {
namespace {

using folv::core::Json;

class HostileJobs : public ::testing::Test {
 protected:
  input_fixtures::TempDir dir;
  input_fixtures::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  testing::CommandHarness harness;
};

// A page order of a million entries is refused with an error that quotes only its start.
TEST_F(HostileJobs, AnErrorQuotesAHugeOrderOnlyInPart) {
  const std::string job = harness.job_with_input(input_fixtures::write_pdf_of_pages(dir.path(), 4));
  Json order = Json::array();
  for (int i = 0; i < 1'000'000; ++i) order.push_back(1);
  const Json patch = {{"imposition", {{"kind", {{"type", "n_up"}, {"cols", 2}, {"rows", 2}, {"sheet_order", order}}}}}};
  ASSERT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", patch.dump()}}}}));
  const auto planned = harness.call("plan_compute", {{"id", job}});
  ASSERT_FALSE(planned);
  EXPECT_LT(planned.error().size(), 1000u) << planned.error().substr(0, 2000);
  EXPECT_NE(planned.error().find("must name each of its 4 pages once"), std::string::npos) << planned.error();
  EXPECT_NE(planned.error().find("more bytes)"), std::string::npos) << planned.error();
}

// One page listed 10,000 times in the page tree, its content 16 MiB deflated: the plan reads
// each stream once, however often it is listed, and replies within 2 s.
TEST_F(HostileJobs, APageListedTenThousandTimesIsPlannedAtTheCostOfItsFile) {
  const auto path = dir.path() / "repeated-page.pdf";
  input_fixtures::write_bytes(path, testing::repeated_page_pdf(10'000, 16));
  const std::string job = harness.job_with_input(path);
  const auto started = std::chrono::steady_clock::now();
  const auto planned = harness.call("plan_compute", {{"id", job}});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "plan_compute of 10,000 listings: %.2f s\n", seconds);
  ASSERT_TRUE(planned) << planned.error();
  EXPECT_LT(seconds, 2.0);
}

}  // namespace
}  // namespace folvane
