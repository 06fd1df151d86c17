#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "builtin_ids.hpp"
#include "commands/command_harness.hpp"
#include "export/numbered_pages.hpp"
#include "folv/templates/template_info.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;
using input_fixtures::ScopedEnv;
using testing::CommandHarness;

class TemplateCommands : public ::testing::Test {
 protected:
  // A job holding a generated PDF of `pages` pages.
  std::string job_with_pages(std::size_t pages) {
    return harness.job_with_input(input_fixtures::write_pdf_of_pages(dir.path(), pages));
  }

  // The first final event of an export among the events from position `from` on.
  std::optional<testing::RecordedEvent> final_event_after(std::size_t from) {
    for (int attempt = 0; attempt < 1200; ++attempt) {
      const auto events = harness.events().events();
      for (std::size_t i = from; i < events.size(); ++i) {
        const std::string& name = events[i].name;
        if (name == "folv:done" || name == "folv:error" || name == "folv:cancelled") return events[i];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  fs::path store_dir() const { return dir.path() / "config" / "Brenwick" / "Folvane" / "config" / "templates"; }

  // The job's text without what a template does not carry.
  static Json layout_of(Json job) {
    for (const char* key : {"id", "name", "inputs", "vdp", "printer_profile"}) job.erase(key);
    return job;
  }

  static Json meta(std::string name) {
    return {{"id", folv::core::Ulid::generate().to_string()},
            {"name", std::move(name)},
            {"category", "Mine"},
            {"tags", {"t"}},
            {"is_built_in", false}};
  }

  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", (dir.path() / "data").string()};
  ScopedEnv config_home{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
  CommandHarness harness;
};

TEST_F(TemplateCommands, AnEmptyStoreListsTheBuiltInsUnderTheirNameBasedIds) {
  const Json list = harness.ok("template_list");
  EXPECT_TRUE(fs::is_directory(store_dir()));
  ASSERT_EQ(list.size(), 34u);
  std::map<std::string, std::string> expected;
  for (const auto& [name, uuid] : folv::templates::testing::builtin_ids)
    expected[std::string(name)] = folv::templates::ulid_of(*folv::core::Uuid::parse(uuid)).to_string();
  std::string previous;
  for (const Json& info : list) {
    const std::string name = info["name"].get<std::string>();
    EXPECT_EQ(info["id"], expected.at(name)) << name;
    EXPECT_EQ(info["is_built_in"], true);
    EXPECT_EQ(info["thumbnail_path"], nullptr);
    EXPECT_LT(previous, name);  // by name, in byte order
    previous = name;
  }
  EXPECT_EQ(list[0].dump(), R"({"category":"Business Cards","id":")" + expected.at(list[0]["name"]) +
                                R"(","is_built_in":true,"name":"10-Up Business Cards 3.5×2 in on Letter",)"
                                R"("tags":["business-card","letter","10-up","3.5x2","us"],"thumbnail_path":null})");
}

TEST_F(TemplateCommands, SavingThenApplyingLeavesTheLayoutUnchanged) {
  const std::string job = job_with_pages(4);
  ASSERT_TRUE(
      harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", R"({"imposition":{"kind":{"type":"n_up",
                                                    "cols":2,"rows":1}},"duplex":"ShortEdge","target_sheets":2})"}}}}));
  const Json before = harness.ok("job_get", {{"id", job}});

  const Json saved = harness.ok("template_save", {{"id", job}, {"meta", meta("Mine")}});
  const Json again = harness.ok("template_save", {{"id", job}, {"meta", meta("Mine too")}});
  ASSERT_TRUE(saved.is_string());
  EXPECT_EQ(saved.get<std::string>().size(), 26u);
  EXPECT_NE(saved, again);
  EXPECT_EQ(std::distance(fs::directory_iterator(store_dir()), {}), 2);
  EXPECT_EQ(harness.ok("job_get", {{"id", job}}), before);

  const Json list = harness.ok("template_list");
  ASSERT_EQ(list.size(), 36u);
  EXPECT_EQ(list[34]["id"], saved);
  EXPECT_EQ(list[34]["is_built_in"], false);

  // Another layout first, then the saved one back.
  ASSERT_TRUE(harness.ok("template_apply", {{"id", job}, {"tpl", list[0]["id"]}}).is_object());
  const Json applied = harness.ok("template_apply", {{"id", job}, {"tpl", saved}});
  EXPECT_EQ(applied, harness.ok("job_get", {{"id", job}}));
  Json expected = layout_of(before);
  expected["back_is_derived"] = true;  // the job has no back master of its own
  EXPECT_EQ(layout_of(applied), expected);
  EXPECT_EQ(applied["id"], before["id"]);
  EXPECT_EQ(applied["inputs"], before["inputs"]);
}

TEST_F(TemplateCommands, Refusals) {
  const std::string job = harness.new_job();
  const std::string nobody = folv::core::Ulid::generate().to_string();
  EXPECT_EQ(harness.error("template_save", {{"id", nobody}, {"meta", meta("x")}}), "Job not found: " + nobody);
  EXPECT_EQ(harness.error("template_apply", {{"id", nobody}, {"tpl", nobody}}), "Job not found: " + nobody);
  const Json before = harness.ok("job_get", {{"id", job}});
  EXPECT_EQ(harness.error("template_apply", {{"id", job}, {"tpl", nobody}}), "Template not found: " + nobody);
  EXPECT_EQ(harness.ok("job_get", {{"id", job}}), before);
  Json no_flag = meta("x");
  no_flag.erase("is_built_in");
  EXPECT_NE(harness.error("template_save", {{"id", job}, {"meta", no_flag}}).find("missing field `is_built_in`"),
            std::string::npos);

  // One unreadable archive hides every template, built-ins included; saving still works.
  fs::create_directories(store_dir());
  input_fixtures::write_bytes(store_dir() / "bad.folvtpl", "not a zip");
  const std::string failure = harness.error("template_list");
  EXPECT_TRUE(failure.starts_with("Cannot load user templates: template file " +
                                  (store_dir() / "bad.folvtpl").string() + ": zip error: "))
      << failure;
  EXPECT_EQ(harness.error("template_apply", {{"id", job}, {"tpl", nobody}}), failure);
  EXPECT_TRUE(harness.call("template_save", {{"id", job}, {"meta", meta("x")}}));
}

// Every built-in plans and exports a job of 16 pages of 300 × 400 pt, but for those whose
// sheet, holding the pages at their own size, cuts them off: their plan and their export are
// refused with the pages named, and nothing is written.
TEST_F(TemplateCommands, EveryBuiltInPlansAndExportsA16PageJob) {
  const std::string job = job_with_pages(16);
  const Json list = harness.ok("template_list");
  ASSERT_EQ(list.size(), 34u);
  fs::create_directories(dir.path() / "out");
  std::vector<std::string> cut_off;
  for (const Json& info : list) {
    const std::string name = info["name"].get<std::string>();
    SCOPED_TRACE(name);
    ASSERT_TRUE(harness.call("template_apply", {{"id", job}, {"tpl", info["id"]}}));
    const auto planned = harness.call("plan_compute", {{"id", job}});
    if (!planned) {
      EXPECT_NE(planned.error().find(" is cut off by "), std::string::npos) << planned.error();
      cut_off.push_back(name);
    } else {
      EXPECT_GT((*folv::core::parse_json(*planned))["sheet_count"], 0);
    }

    const std::size_t before = harness.events().events().size();
    const fs::path output = dir.path() / "out" / fmt::format("{}.pdf", info["id"].get<std::string>());
    const std::string export_id = folv::core::Ulid::generate().to_string();
    ASSERT_EQ(*harness.call("job_export", {{"id", job},
                                           {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
                                           {"exportId", export_id}}),
              "null");
    const auto last = final_event_after(before);
    ASSERT_TRUE(last);
    if (!planned) {
      EXPECT_EQ(last->name, "folv:error") << last->payload_text;
      EXPECT_NE(last->payload_text.find(" is cut off by "), std::string::npos) << last->payload_text;
      EXPECT_FALSE(fs::exists(output));
      continue;
    }
    EXPECT_EQ(last->name, "folv:done") << last->payload_text;
    EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
  }
  // Two 300 pt pages side by side, 211.7 mm, on a landscape A5 sheet of 210 mm; 24 of the
  // pages at their own size, as the business cards' cells grow to their trim, on SRA3.
  EXPECT_EQ(cut_off, (std::vector<std::string>{"A6 Saddle-Stitch Booklet on A5",
                                               "Step & Repeat 24-Up Business Cards on SRA3"}));
}

// The folded and press-sheet built-ins whose sheet has room for their product: applied
// through the commands to a file of that product with 3 mm of bleed, the plan warns of
// nothing (no bleed beyond the margins, every mark on the sheet) and the export is written.
TEST_F(TemplateCommands, TheFoldsOnAFileOfTheirProductPlanWithoutAWarning) {
  struct Product {
    const char* name;
    double w_mm, h_mm;
    std::uint32_t pages;
  };
  const Product products[] = {{"Z-Fold A4 Trifold", 99, 210, 6},
                              {"Gatefold A4 on SRA3", 105, 297, 8},
                              {"French Fold 8pp A6 from A4", 105, 148, 8},
                              {"Sheetwise A4 Duplex 2-Up on SRA3", 210, 297, 4},
                              {"Digital A4 Simplex on SRA3", 210, 297, 1}};
  const Json list = harness.ok("template_list");
  fs::create_directories(dir.path() / "out");
  for (const Product& product : products) {
    SCOPED_TRACE(product.name);
    const auto info = std::ranges::find(list, Json(product.name), [](const Json& t) { return t["name"]; });
    ASSERT_NE(info, list.end());
    const fs::path pdf = testing::write_numbered_pdf(dir.path() / "product.pdf", product.pages,
                                                     product.w_mm * testing::kMm, product.h_mm * testing::kMm,
                                                     3 * testing::kMm);
    const std::string job = harness.job_with_input(pdf);
    ASSERT_TRUE(harness.call("template_apply", {{"id", job}, {"tpl", (*info)["id"]}}));
    const auto planned = harness.call("plan_compute", {{"id", job}});
    ASSERT_TRUE(planned) << planned.error();
    EXPECT_EQ((*folv::core::parse_json(*planned))["warnings"], Json::array()) << *planned;

    const std::size_t before = harness.events().events().size();
    const fs::path output = dir.path() / "out" / fmt::format("{}.pdf", (*info)["id"].get<std::string>());
    ASSERT_EQ(*harness.call("job_export", {{"id", job},
                                           {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
                                           {"exportId", folv::core::Ulid::generate().to_string()}}),
              "null");
    const auto last = final_event_after(before);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, "folv:done") << last->payload_text;
    EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
  }
}

}  // namespace
}  // namespace folvane
