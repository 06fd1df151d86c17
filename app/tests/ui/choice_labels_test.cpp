// The page's words for the job's enumerations against the values the program serves, run
// in the page's own module under Node: every value served has its word, and the page
// names no value the program does not have.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folvane/dispatch/inline_commands.hpp"
#include "required_tool.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::pdf::testing::quote;
using folv::pdf::testing::run_tool;
using testing::TempDir;

const fs::path kLabelsModule = fs::path(__FILE__).parent_path() / "../../../ui/js/choice_labels.js";

constexpr char kLabelsCheck[] = R"js(
import {readFileSync} from "node:fs";
const {LABELS, CHOSEN_FEW} = await import(process.argv[1]);
const served = Object.fromEntries(JSON.parse(readFileSync(process.argv[2], "utf8"))
                                      .map((choice) => [choice.enumeration, choice.values]));
const faults = [];
for (const [enumeration, labels] of Object.entries(LABELS)) {
  const values = served[enumeration];
  if (!values) { faults.push(`${enumeration}: not served`); continue; }
  for (const value of Object.keys(labels))
    if (!values.includes(value)) faults.push(`${enumeration}: the page names ${value}, which the program has not`);
  if (CHOSEN_FEW.has(enumeration)) continue;
  for (const value of values)
    if (!(value in labels)) faults.push(`${enumeration}: ${value} has no word on the page`);
}
for (const enumeration of Object.keys(served))
  if (!(enumeration in LABELS)) faults.push(`${enumeration}: served, and the page has no words for it`);
console.log(faults.length ? faults.join("\n") : "ok");
)js";

TEST(ChoiceLabels, EveryServedValueHasItsWordAndNoOther) {
  FOLV_SKIP_WITHOUT(run_tool("node --version").status == 0, "node is not installed");
  const auto served = job_choices();
  ASSERT_TRUE(served.has_value()) << served.error();
  TempDir dir;
  const fs::path file = dir.path() / "choices.json";
  std::ofstream(file) << *served;
  const auto result = run_tool("node --input-type=module -e " + quote(kLabelsCheck) + " " +
                               quote(fs::weakly_canonical(kLabelsModule)) + " " + quote(file));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "ok\n");
}

}  // namespace
}  // namespace folvane
