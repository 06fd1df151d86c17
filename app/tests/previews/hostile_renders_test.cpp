// The window's pictures of files a renderer cannot draw: each fails that file's
// thumbnail, sheet preview or record preview with an error naming it, within seconds and
// bounded memory, and the program answers the next command.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "commands/command_harness.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/render/page_renderer_process.hpp"
#include "folv/render/renderer_probe.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "previews/hostile_files.hpp"
#include "previews/raster_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using core::Json;
using input_fixtures::ScopedEnv;

// The peak resident memory of this process.
std::uint64_t peak_resident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

struct Hostile {
  std::string file;
  std::string bytes;
  // What the failure says besides the file's name.
  std::string says;
};

class HostileRenders : public ::testing::Test {
 protected:
  HostileRenders() { harness.use_printer_profiles(std::make_shared<PrinterProfilesState>(dir.path() / "app")); }

  // A job whose one input is `file` with a data source of two records.
  std::string job_of(const Hostile& hostile) {
    const fs::path path = dir.path() / hostile.file;
    input_fixtures::write_bytes(path, hostile.bytes);
    const std::string job = harness.job_with_input(path);
    input_fixtures::write_bytes(dir.path() / "records.csv", "name\nA\nB\n");
    harness.ok("vdp_attach_source", {{"id", job},
                                     {"source",
                                      {{"type", "csv"},
                                       {"stored_path", (dir.path() / "records.csv").string()},
                                       {"delimiter", ","},
                                       {"has_header", true}}}});
    return job;
  }
  std::string input_of(const std::string& job) { return harness.ok("job_get", {{"id", job}})["inputs"][0]["id"]; }

  // The window's three pictures of the job's input, each checked to fail within 10 s
  // naming the file, and the program answering the next command after each.
  void expect_each_picture_fails(const Hostile& hostile) {
    const std::string job = job_of(hostile);
    const std::string input = input_of(job);
    const std::vector<std::pair<std::string, Json>> calls = {
        {"input_thumbnail", {{"inputId", input}, {"page", 1}}},
        {"preview_render", {{"id", job}, {"sheet", 1}, {"side", "front"}, {"dpi", 96}}},
        {"vdp_preview_row", {{"id", job}, {"row", 1}}},
    };
    for (const auto& [command, args] : calls) {
      const auto started = std::chrono::steady_clock::now();
      auto reply = harness.call(command, args);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::fprintf(stderr, "%s %s: %.1f s, peak %llu MiB: %s\n", hostile.file.c_str(), command.c_str(), seconds,
                   static_cast<unsigned long long>(peak_resident() >> 20),
                   reply ? "drawn" : reply.error().substr(0, 300).c_str());
      ASSERT_FALSE(reply) << hostile.file << " " << command;
      EXPECT_NE(reply.error().find(hostile.file), std::string::npos) << reply.error();
      EXPECT_NE(reply.error().find(hostile.says), std::string::npos) << reply.error();
      EXPECT_LT(seconds, 10) << hostile.file << " " << command;
      EXPECT_EQ(harness.ok("job_get", {{"id", job}})["id"], job) << "after " << command;
    }
  }

  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  testing::CommandHarness harness;
};

// Under an address space of 3 GiB, in a process of its own: each bomb's pictures end with
// the decode budget's error before anything renders, in less than 1 GiB.
TEST_F(HostileRenders, ContentBombsFailEachPictureWithinTheBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Hostile bombs[] = {
      {"hex-flate-bomb.pdf", testing::hex_flate_bomb_pdf(), "decoded data exceeds the 1536 MiB"},
      {"lzw-bomb.pdf", testing::lzw_bomb_pdf(), "decoded data exceeds the 1536 MiB"},
  };
  for (const Hostile& bomb : bombs) {
    EXPECT_LT(bomb.bytes.size(), 32u << 10) << bomb.file;
    auto capped = [&] {
      const rlimit cap{std::uint64_t{3} << 30, std::uint64_t{3} << 30};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
      expect_each_picture_fails(bomb);
      std::_Exit(::testing::Test::HasFailure() || peak_resident() >= std::uint64_t{1} << 30 ? 1 : 0);
    };
    EXPECT_EXIT(capped(), ::testing::ExitedWithCode(0), "") << bomb.file;
  }
}

// The SVG library panics on one drawing as it is added, and allocates without end on the
// other as it is drawn large: each fails with an error naming the file within seconds,
// and the program answers on.
TEST_F(HostileRenders, DrawingsTheSvgLibraryCannotDrawFailTheirFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto capped = [&] {
    const rlimit cap{std::uint64_t{3} << 30, std::uint64_t{3} << 30};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
    const std::string job = harness.new_job();
    const fs::path panic = dir.path() / "conv-kernel-20x21.svg";
    input_fixtures::write_bytes(panic, testing::convolve_panic_svg());
    auto started = std::chrono::steady_clock::now();
    auto refused = harness.call("input_add", {{"id", job}, {"path", panic.string()}});
    std::fprintf(stderr, "panic input_add: %.1f s: %s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                 refused ? "accepted" : refused.error().c_str());
    EXPECT_FALSE(refused);
    if (!refused) {
      EXPECT_NE(refused.error().find(panic.string()), std::string::npos) << refused.error();
      EXPECT_NE(refused.error().find("the SVG renderer ended on signal 6 (Aborted)"), std::string::npos)
          << refused.error();
    }
    EXPECT_EQ(harness.ok("job_get", {{"id", job}})["inputs"].size(), 0u);

    // The blur is drawn small for the thumbnail; the sheet preview and the export draw it
    // at full size.
    const fs::path blur = dir.path() / "huge-blur.svg";
    input_fixtures::write_bytes(blur, testing::huge_blur_svg());
    const std::string blurred = harness.job_with_input(blur);
    // Fitted to its cell: at its own size the largest page does not fit the sheet at all.
    harness.ok("job_set", {{"id", blurred}, {"patch", {{"merge_patch_json", R"({"master_front": {"cells": []}})"}}}});
    const auto timed = [&](std::string_view what, const std::function<std::string()>& call) {
      const auto start = std::chrono::steady_clock::now();
      const std::string outcome = call();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "huge-blur.svg %s: %.1f s, peak %llu MiB: %s\n", std::string(what).c_str(), seconds,
                   static_cast<unsigned long long>(peak_resident() >> 20), outcome.substr(0, 300).c_str());
      EXPECT_LT(seconds, 10) << what;
      EXPECT_TRUE(outcome == "drawn" || outcome.find("huge-blur.svg") != std::string::npos) << outcome;
      EXPECT_EQ(harness.ok("job_get", {{"id", blurred}})["id"], blurred) << "after " << what;
    };
    timed("preview_render", [&] {
      auto reply = harness.call("preview_render", {{"id", blurred}, {"sheet", 1}, {"side", "front"}, {"dpi", 96}});
      return reply ? std::string("drawn") : reply.error();
    });
    timed("job_export", [&] {
      const fs::path output = dir.path() / "blur-out.pdf";
      harness.call("job_export", {{"id", blurred},
                                  {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
                                  {"exportId", core::Ulid::generate().to_string()}});
      if (!harness.events().wait_for_final(std::chrono::seconds(60))) return std::string("no final event");
      const testing::RecordedEvent last = harness.events().events().back();
      return last.name == "folv:done" ? std::string("drawn") : last.payload_text;
    });
    std::_Exit(::testing::Test::HasFailure() || peak_resident() >= std::uint64_t{1} << 30 ? 1 : 0);
  };
  EXPECT_EXIT(capped(), ::testing::ExitedWithCode(0), "");
}

// The processing time the process `pid` has taken so far, in clock ticks.
std::uint64_t cpu_ticks(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  std::uint64_t ticks = 0;
  // State is the third field; user and system time the 14th and 15th.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stoull(field);
  }
  return ticks;
}

// A page of 100,000 blended squares, which the renderer takes seconds to draw.
std::string slow_pdf() {
  std::string content = "/G gs\n";
  for (int i = 0; i < 100'000; ++i) content += fmt::format("{} {} 30 30 re f\n", i % 970, i * 7 % 970);
  const std::string packed = *folv::pdf::flate_encode(content);
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Resources << /ExtGState << /G << /ca 0.5 /BM "
       "/Multiply >> >> >> /Contents 4 0 R >>",
       fmt::format("<< /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream", packed.size(), packed)});
}

// The renderer's process is made to abort while it draws one input's thumbnail, with
// another input's sheet preview waiting behind it: the first fails naming its file, the
// second arrives from a new renderer, and the program answers on.
TEST_F(HostileRenders, ARendererThatAbortsFailsOneInputAndTheNextPreviewArrives) {
  input_fixtures::write_bytes(dir.path() / "slow.pdf", slow_pdf());
  input_fixtures::write_bytes(dir.path() / "fine.pdf", testing::filled_pdf(1, 300, 400));
  const std::string slow = input_of(harness.job_with_input(dir.path() / "slow.pdf"));
  const std::string fine = harness.job_with_input(dir.path() / "fine.pdf");
  auto* renderer = dynamic_cast<folv::render::PageRendererProcess*>(folv::render::renderer_state().renderer());
  ASSERT_NE(renderer, nullptr) << folv::render::renderer_state().reason();

  auto thumbnail = std::async(std::launch::async, [&] {
    return harness.call("input_thumbnail", {{"inputId", slow}, {"page", 1}});
  });
  // Once the renderer has drawn for a fifth of a second, it is on the slow page.
  pid_t pid = 0;
  std::uint64_t start = 0;
  for (int i = 0; i < 1000; ++i) {
    if (pid == 0 && (pid = renderer->process().pid()) != 0) start = cpu_ticks(pid);
    if (pid != 0 && cpu_ticks(pid) > start + 20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(pid, 0);
  auto preview = std::async(std::launch::async, [&] {
    return harness.call("preview_render", {{"id", fine}, {"sheet", 1}, {"side", "front"}, {"dpi", 72}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::kill(pid, SIGABRT), 0);

  const CommandResult failed = thumbnail.get();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("slow.pdf: Render failed: ")) << failed.error();
  EXPECT_NE(failed.error().find("page 1: the page renderer ended on signal 6 (Aborted)"), std::string::npos)
      << failed.error();
  const CommandResult drawn = preview.get();
  ASSERT_TRUE(drawn) << drawn.error();
  EXPECT_TRUE(fs::exists(core::parse_json(*drawn)->at("png_path").get<std::string>()));
  EXPECT_NE(renderer->process().pid(), pid);
  EXPECT_EQ(harness.ok("job_get", {{"id", fine}})["id"], fine);
}

}  // namespace
}  // namespace folvane
