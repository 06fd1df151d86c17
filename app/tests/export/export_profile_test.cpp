#include <gtest/gtest.h>

#include <string>

#include "commands/command_harness.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;
using input_fixtures::ScopedEnv;
using testing::CommandHarness;

class ExportPrinterProfile : public ::testing::Test {
 protected:
  // A duplex job of two filled pages.
  std::string duplex_job() {
    const std::string content = "0 g 0 0 600 800 re f";
    const fs::path pdf = dir.path() / "in.pdf";
    input_fixtures::write_bytes(
        pdf, folv::pdf::testing::pdf_from_objects(
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << >> /Contents 5 0 R >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << >> /Contents 5 0 R >>",
                  fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)}));
    const std::string job = harness.new_job();
    EXPECT_TRUE(harness.call("input_add", {{"id", job}, {"path", pdf.string()}}));
    EXPECT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", R"({"duplex":"LongEdge"})"}}}}));
    return job;
  }

  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  CommandHarness harness;
};

TEST_F(ExportPrinterProfile, APinNamingNoProfileRefusesTheExport) {
  const std::string job = duplex_job();
  const std::string id = folv::core::Ulid::generate().to_string();
  ASSERT_TRUE(harness.call(
      "job_set", {{"id", job}, {"patch", {{"merge_patch_json", fmt::format(R"({{"printer_profile":"{}"}})", id)}}}}));
  EXPECT_EQ(
      harness.error("job_export", {{"id", job},
                                   {"opts", {{"output_path", (dir.path() / "x.pdf").string()}, {"flavour", "Pdf17"}}},
                                   {"exportId", id}}),
      fmt::format("pinned printer profile {} does not exist in the printer profile store", id));
  EXPECT_TRUE(harness.events().events().empty());
}

}  // namespace
}  // namespace folvane
