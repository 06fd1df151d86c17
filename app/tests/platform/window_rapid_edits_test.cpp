// Edits made one right after another in the installed program, before the reply to the
// first is back: each is kept in the job, and Undo still takes them back one by one.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;

// Edits made in one turn of the page with `edit(selector, value)`, which sets a control
// and tells the page as the user's change would.
std::string in_one_turn(std::string_view edits) {
  return fmt::format(R"(
const edit = (selector, value) => {{
  const field = document.querySelector(selector);
  field.value = value;
  field.dispatchEvent(new Event('change', {{bubbles: true}}));
}};{})",
                     edits);
}

// Two controls of the data-merge field and one of the counter changed in one turn of the
// page, so that every edit is made before the reply to the one before it.
constexpr char kThreeQuickEdits[] = R"(
edit('#vdp .vdp-fields input[name=name]', 'sku');
edit('#vdp .vdp-fields input[name="rect_pt.w"]', '40');
edit('#vdp .counters input[name=start]', '100');)";

// The columns and then the rows of the grid, and the first file's page range and then its
// move down, in one turn of the page: each edit's patch carries the whole kind or the
// whole list of files.
constexpr char kLayoutAndInputEdits[] = R"(
edit('#layout input[name=cols]', '3');
edit('#layout input[name=rows]', '4');
edit('#inputs ol.files li:first-child input[name=page_range]', '2-3');
document.querySelector('#inputs ol.files li:first-child button[name=down]').click();)";

// The job as the native side holds it.
constexpr char kStoredJob[] = R"(
return import(new URL('js/job.js', document.baseURI).href)
    .then(({currentJob}) => folvane.invoke('job_get', {id: currentJob().id}));)";

// Looks at the stored job until `ready` holds.
Result<Json> wait_for_stored(WebDriverSession& session, std::string_view what,
                             const std::function<bool(const Json&)>& ready) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto stored = session.execute(kStoredJob);
    if (!stored) return stored;
    if (stored->is_object() && ready(*stored)) return stored;
    if (Clock::now() >= deadline) {
      return std::unexpected(fmt::format("no {}: the job holds {}", what, folv::core::write_json(*stored)));
    }
    std::this_thread::sleep_for(100ms);
  }
}

const auto counter_starts_at = [](int start) {
  return [start](const Json& job) {
    const Json& counters = job["vdp"]["counters"];
    return counters.size() == 1 && counters[0]["start"] == start;
  };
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

    FOLV_STEP(session.execute(in_one_turn(kThreeQuickEdits)));
    // Edits land in the order they were made: once the last is stored, so are the others.
    auto stored = wait_for_stored(session, "the last edit", counter_starts_at(100));
    if (!stored) return stored;
    after_edits = (*stored)["vdp"];

    FOLV_STEP(press(session, "#undo"));
    auto undone = wait_for_stored(session, "the last edit undone", counter_starts_at(1));
    if (!undone) return undone;
    after_undo = (*undone)["vdp"];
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

// Whether the stored job's files are those `names`, in that order.
bool files_in_order(const Json& job, std::initializer_list<std::string_view> names) {
  const Json& inputs = job["inputs"];
  return std::equal(inputs.begin(), inputs.end(), names.begin(), names.end(),
                    [](const Json& input, std::string_view name) { return input["filename"] == name; });
}

TEST(WindowRapidEdits, QuickLayoutAndFileEditsAreAllKept) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const fs::path first = dir.path() / "first.pdf", second = dir.path() / "second.pdf";
  input_fixtures::write_bytes(first, pdf_of(3, 200, 300, 0, dark_fill(200, 300)));
  input_fixtures::write_bytes(second, pdf_of(2, 200, 300, 0, dark_fill(200, 300)));
  Json after_edits, after_undo;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, first, "first.pdf (3 pages)"); !added) return added;
    FOLV_STEP(type_into(session, "#inputs input[name=path]", second.string()));
    FOLV_STEP(press(session, "#inputs button[name=add]"));
    auto both = wait_for_page(session, "the second file", kPatience, [](const Json& shown) {
      return shown["inputs"] == Json::array({"first.pdf (3 pages)", "second.pdf (2 pages)"}) &&
             shown["input_status"] == "";
    });
    if (!both) return both;

    FOLV_STEP(session.execute(in_one_turn(kLayoutAndInputEdits)));
    auto stored = wait_for_stored(session, "the move", [&](const Json& job) {
      return files_in_order(job, {"second.pdf", "first.pdf"});
    });
    if (!stored) return stored;
    after_edits = *stored;

    FOLV_STEP(press(session, "#undo"));
    auto undone = wait_for_stored(session, "the move undone", [&](const Json& job) {
      return files_in_order(job, {"first.pdf", "second.pdf"});
    });
    if (!undone) return undone;
    after_undo = *undone;
    return wait_for_page(session, "the undone move drawn", kPatience, [](const Json& shown) {
      return shown["inputs"] == Json::array({"first.pdf (3 pages)", "second.pdf (2 pages)"});
    });
  });
  ASSERT_TRUE(page) << page.error();
  for (const Json& stored : {after_edits, after_undo}) {
    const Json& kind = stored["imposition"]["kind"];
    EXPECT_EQ(kind["cols"], 3) << folv::core::write_json(kind);
    EXPECT_EQ(kind["rows"], 4) << folv::core::write_json(kind);
    const Json& inputs = stored["inputs"];
    const auto moved =
        std::find_if(inputs.begin(), inputs.end(), [](const Json& input) { return input["filename"] == "first.pdf"; });
    ASSERT_NE(moved, inputs.end());
    EXPECT_EQ((*moved)["page_range"], std::string("2-3")) << folv::core::write_json(inputs);
  }
}

}  // namespace
}  // namespace folvane::testing
