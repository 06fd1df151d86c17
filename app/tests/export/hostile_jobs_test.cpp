// Jobs a hostile file or patch makes huge end in bounded errors and bounded memory.
#include <string>

#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "inputs/inputs_fixtures.hpp"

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

}  // namespace
}  // namespace folvane
