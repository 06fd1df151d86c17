// Edits made one right after another in the installed program, before the reply to the
// first is back: each is kept in the job, and Undo still takes them back one by one.
#include <functional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

// Two controls of the data-merge field and one of the counter changed in one turn of the
// page, so that every edit is made before the reply to the one before it.
constexpr char kThreeQuickEdits[] = R"(
const edit = (selector, value) => {
  const field = document.querySelector(selector);
  field.value = value;
  field.dispatchEvent(new Event('change', {bubbles: true}));
};
edit('#vdp .vdp-fields input[name=name]', 'sku');
edit('#vdp .vdp-fields input[name="rect_pt.w"]', '40');
edit('#vdp .counters input[name=start]', '100');)";

// The data-merge settings of the job as the native side holds it.
constexpr char kStoredVdp[] = R"(
return import(new URL('js/job.js', document.baseURI).href)
    .then(({currentJob}) => folvane.invoke('job_get', {id: currentJob().id}))
    .then((job) => job.vdp);)";

// Looks at the stored settings until `ready` holds.
Result<Json> wait_for_stored(WebDriverSession& session, std::string_view what,
                             const std::function<bool(const Json&)>& ready) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto stored = session.execute(kStoredVdp);
    if (!stored) return stored;
    if (stored->is_object() && ready(*stored)) return stored;
    if (Clock::now() >= deadline) {
      return std::unexpected(fmt::format("no {}: the job holds {}", what, folv::core::write_json(*stored)));
    }
    std::this_thread::sleep_for(100ms);
  }
}

const auto counter_starts_at = [](int start) {
  return [start](const Json& vdp) { return vdp["counters"].size() == 1 && vdp["counters"][0]["start"] == start; };
};

TEST(WindowRapidEdits, EditsMadeBeforeTheLastOnesReplyAreAllKept) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  Json after_edits, after_undo;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto job = wait_for_page(session, "job", kPatience, [](const Json& page) { return page["job"] == ""; });
    if (!job) return job;
    FOLV_STEP(press(session, "#tab-vdp"));
    FOLV_STEP(press(session, "#vdp button[name=add_counter]"));
    auto counter = wait_for_data_merge(session, "the new counter",
                                       [](const Json& shown) { return shown["counters"].size() == 1; });
    if (!counter) return counter;
    FOLV_STEP(press(session, "#vdp button[name=add_field]"));
    auto field =
        wait_for_data_merge(session, "the new field", [](const Json& shown) { return shown["fields"].size() == 1; });
    if (!field) return field;

    FOLV_STEP(session.execute(kThreeQuickEdits));
    // Edits land in the order they were made: once the last is stored, so are the others.
    auto stored = wait_for_stored(session, "the last edit", counter_starts_at(100));
    if (!stored) return stored;
    after_edits = *stored;

    FOLV_STEP(press(session, "#undo"));
    auto undone = wait_for_stored(session, "the last edit undone", counter_starts_at(1));
    if (!undone) return undone;
    after_undo = *undone;
    return wait_for_data_merge(session, "the edits drawn", [](const Json& shown) {
      return shown["counters"][0]["start"] == "1" && shown["status"] == "";
    });
  });
  ASSERT_TRUE(page) << page.error();
  for (const Json& stored : {after_edits, after_undo}) {
    const Json& field = stored["fields"][0];
    EXPECT_EQ(field["name"], "sku") << folv::core::write_json(stored);
    EXPECT_NEAR(field["rect_pt"]["w"].get<double>(), 40 * kPointsPerMm, 1e-6) << folv::core::write_json(stored);
  }
  const Json& shown = (*page)["fields"][0];
  EXPECT_EQ(shown["name"], "sku");
  EXPECT_EQ(shown["rect_pt.w"], "40");
}

}  // namespace
}  // namespace folvane::testing
