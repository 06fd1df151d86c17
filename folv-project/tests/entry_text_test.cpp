#include "folv/project/entry_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "rich_project.hpp"

namespace folv::project {
namespace {

using testing::rich_job;
using testing::rich_manifest;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string golden(std::string_view name) { return read_file(std::filesystem::path(FOLV_PROJECT_GOLDEN_DIR) / name); }

// The declared keys of a record, in declaration order, one a line.
template <class T>
std::string declared_keys() {
  std::string out;
  core::detail::each_field<T>([&](const auto& field, std::size_t) {
    out += field.key;
    out += '\n';
    return true;
  });
  return out;
}

// Python's own JSON module loads the text, refusing a repeated key, writes it again in the
// same two-space layout (which must give the same bytes) and names the top-level keys.
std::string python_check(const std::string& text) {
  const auto dir = std::filesystem::temp_directory_path() / ("folv_entry_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "entry.json", std::ios::binary) << text;
  const std::string script =
      "import json,sys\n"
      "def once(pairs):\n"
      "    keys=[k for k,_ in pairs]\n"
      "    assert len(keys)==len(set(keys)),keys\n"
      "    return dict(pairs)\n"
      "t=open(sys.argv[1],encoding='utf-8').read()\n"
      "o=json.loads(t,object_pairs_hook=once)\n"
      "assert json.dumps(o,indent=2,ensure_ascii=False)==t,'layout'\n"
      "print('\\n'.join(o.keys()))\n";
  std::ofstream(dir / "check.py") << script;
  const std::string command = "python3 " + (dir / "check.py").string() + " " + (dir / "entry.json").string() + " 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    ::pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  return out;
}

TEST(EntryText, GoldenManifestAndJob) {
  auto manifest = serialize_manifest(rich_manifest());
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(*manifest, golden("manifest.json"));
  EXPECT_EQ(python_check(*manifest), declared_keys<Manifest>());

  auto job = serialize_job_projectfile(rich_job());
  ASSERT_TRUE(job) << job.error().message();
  EXPECT_EQ(*job, golden("job.json"));
  EXPECT_EQ(python_check(*job), declared_keys<core::Job>());

  // The stored files read, and are written again, as they stand.
  auto manifest_back = core::read_json<Manifest>(*core::parse_json(golden("manifest.json")));
  ASSERT_TRUE(manifest_back) << manifest_back.error().text;
  EXPECT_EQ(*serialize_manifest(*manifest_back), golden("manifest.json"));
  auto job_back = core::read_json<core::Job>(*core::parse_json(golden("job.json")));
  ASSERT_TRUE(job_back) << job_back.error().text;
  EXPECT_EQ(*serialize_job_projectfile(*job_back), golden("job.json"));
}

TEST(EntryText, ReadsBackEqual) {
  const auto manifest = rich_manifest();
  auto back = core::read_json<Manifest>(*core::parse_json(*serialize_manifest(manifest)));
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(core::to_json_text(*back), core::to_json_text(manifest));

  const auto job = rich_job();
  auto job_back = core::read_json<core::Job>(*core::parse_json(*serialize_job_projectfile(job)));
  ASSERT_TRUE(job_back) << job_back.error().text;
  EXPECT_EQ(core::to_json_text(*job_back), core::to_json_text(job));
}

// The data-merge settings without a source, fields, counters or barcodes, as the value
// of the top-level key `vdp`.
TEST(EntryText, EmptyDataMergeSettings) {
  auto job = rich_job();
  job.vdp = core::VdpConfig{.placeholder_syntax = core::placeholder_syntax::Preset{core::PlaceholderPreset::AtAt}};
  const std::string text = *serialize_job_projectfile(job);
  EXPECT_NE(text.find("\n  \"vdp\": {\n"
                      "    \"source\": null,\n"
                      "    \"fields\": [],\n"
                      "    \"counters\": [],\n"
                      "    \"barcodes\": [],\n"
                      "    \"placeholder_syntax\": {\n"
                      "      \"type\": \"preset\",\n"
                      "      \"preset\": \"AtAt\"\n"
                      "    }\n"
                      "  },\n"),
            std::string::npos)
      << text;
}

// A number its own reader would refuse as null is never written.
TEST(EntryText, NonFiniteNumbersAreRefusedWithTheirPath) {
  auto job = rich_job();
  job.master_front.cells[1].rotation_deg = std::numeric_limits<double>::infinity();
  EXPECT_EQ(serialize_job_projectfile(job).error().message(),
            "JSON error: non-finite number at master_front.cells[1].rotation_deg");

  auto manifest = rich_manifest();
  manifest.preferences.grid_mm = std::nan("");
  EXPECT_EQ(serialize_manifest(manifest).error().message(), "JSON error: non-finite number at preferences.grid_mm");
  manifest = rich_manifest();
  manifest.inputs[0].page_sizes_pt = {{595.28, 841.89}, {841.89, -std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(serialize_manifest(manifest).error().message(),
            "JSON error: non-finite number at inputs[0].page_sizes_pt[1].h");

  // An optional number reads back from null as none, so it is written.
  job = rich_job();
  job.master_front.cells[0].content_scale_pct = std::nan("");
  EXPECT_TRUE(serialize_job_projectfile(job));
}

}  // namespace
}  // namespace folv::project
