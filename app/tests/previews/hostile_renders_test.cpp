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
#include "folv/core/digest.hpp"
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

  // A job whose one input is `file`, of `pages` pages of 100 × 100 pt, as an input that
  // reached it before `input_add` refused such files (a saved job, an opened project).
  std::string job_holding(const Hostile& hostile, std::size_t pages = 1) {
    const fs::path path = dir.path() / hostile.file;
    input_fixtures::write_bytes(path, hostile.bytes);
    const fs::path blank = dir.path() / "blank.pdf";
    input_fixtures::write_bytes(blank,
                                input_fixtures::pdf_with_pages(std::vector<std::string>(pages, "/MediaBox [0 0 100 100]")));
    const std::string job = harness.job_with_input(blank);
    core::Job stored = *harness.state().jobs().get(*core::Ulid::parse(job));
    core::Input& input = stored.inputs.at(0);
    input.filename = hostile.file;
    input.stored_path = path;
    input.hash_hex = core::sha256_hex(hostile.bytes);
    harness.state().jobs().put(stored);
    return job;
  }

  // A job holding `file` with a data source of two records.
  std::string job_of(const Hostile& hostile) {
    const std::string job = job_holding(hostile);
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

// A page whose content decodes past the budget is refused when it is added, naming the page
// and the budget, as neither the previews nor a press could draw it: each bomb made small
// here and decoded by no reader.
TEST_F(HostileRenders, ContentBombsAreRefusedWhenAddedNamingTheirPage) {
  const Hostile bombs[] = {
      {"lzw-bomb.pdf", testing::pdf_with_second_page_content(
                           "[/FlateDecode /LZWDecode]", *folv::pdf::flate_encode(testing::lzw_runs_of_spaces(223)))},
      {"run-length-bomb.pdf", testing::pdf_with_second_page_content(
                                  "[/FlateDecode /RunLengthDecode]",
                                  *folv::pdf::flate_encode(testing::run_length_spaces(2048), 9))},
  };
  const std::string job = harness.new_job();
  for (const Hostile& bomb : bombs) {
    EXPECT_LT(bomb.bytes.size(), 100u << 10) << bomb.file;
    const fs::path path = dir.path() / bomb.file;
    input_fixtures::write_bytes(path, bomb.bytes);
    const auto started = std::chrono::steady_clock::now();
    const std::string refused = harness.error("input_add", {{"id", job}, {"path", path.string()}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << bomb.file;
    EXPECT_EQ(refused, fmt::format("page 2 of {}: decoded data exceeds the 1536 MiB that one export's streams may "
                                   "hold at once",
                                   path.string()));
  }
  EXPECT_EQ(harness.ok("job_get", {{"id", job}})["inputs"].size(), 0u);
  // The same pages within the budget are added.
  const fs::path fine = dir.path() / "fine.pdf";
  input_fixtures::write_bytes(fine, testing::pdf_with_second_page_content("/RunLengthDecode", "\x81 \x80"));
  EXPECT_TRUE(harness.call("input_add", {{"id", job}, {"path", fine.string()}}));
}

// A bomb on one side of a duplex sheet fails that side's preview naming its page; the other
// side draws.
TEST_F(HostileRenders, TheOtherSideOfABombsSheetDraws) {
  const Hostile bomb{"lzw-bomb.pdf",
                     testing::pdf_with_second_page_content("[/FlateDecode /LZWDecode]",
                                                           *folv::pdf::flate_encode(testing::lzw_runs_of_spaces(223))),
                     ""};
  const std::string job = job_holding(bomb, 2);
  ASSERT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", R"({"duplex":"LongEdge"})"}}}}));
  const auto preview = [&](const char* side) {
    return harness.call("preview_render", {{"id", job}, {"sheet", 1}, {"side", side}, {"dpi", 36}});
  };
  const auto front = preview("front");
  ASSERT_FALSE(front);
  EXPECT_EQ(front.error(),
            "sheet 1 front of lzw-bomb.pdf: Render failed: lzw-bomb.pdf: page 2: decoded data exceeds the 1536 MiB "
            "that one export's streams may hold at once");
  const auto back = preview("back");
  EXPECT_TRUE(back) << back.error();
}

// The resident memory of this process.
std::uint64_t resident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Under an address space of 2 GiB, in a process of its own: the previews of a page whose
// /Contents lists one stream 25,000 times, and of one whose form's content is a bomb, each
// for two jobs at once, are refused with the input and its page named, and the program
// holds within 50 MiB of what it held before.
TEST_F(HostileRenders, ContentListedAgainAndAgainIsRefusedWithinTheBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Hostile hostiles[] = {
      {"listed-contents.pdf", testing::listed_contents_pdf(25'000), "listed-contents.pdf page 1"},
      {"form-bomb.pdf", testing::form_bomb_pdf(), "form-bomb.pdf: page 1"},
  };
  for (const Hostile& hostile : hostiles) {
    auto capped = [&] {
      const std::string first = job_holding(hostile);
      const std::string second = job_holding(hostile);
      const std::uint64_t before = resident();
      const rlimit cap{std::uint64_t{2} << 30, std::uint64_t{2} << 30};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
      auto one = harness.start("preview_render", {{"id", first}, {"sheet", 1}, {"side", "front"}, {"dpi", 96}});
      auto two = harness.start("preview_render", {{"id", second}, {"sheet", 1}, {"side", "front"}, {"dpi", 96}});
      // The two share the process's budget: the one that finds it held by the other may be
      // refused as its sheet is drawn, naming the sheet's input rather than its page.
      int naming_the_page = 0;
      for (auto* reply : {&one, &two}) {
        const CommandResult result = testing::CommandHarness::wait(std::move(*reply));
        std::fprintf(stderr, "%s\n", result ? "drawn" : result.error().substr(0, 300).c_str());
        EXPECT_FALSE(result);
        if (result) continue;
        naming_the_page += result.error().find(hostile.says) != std::string::npos;
        EXPECT_NE(result.error().find(hostile.file), std::string::npos) << result.error();
        EXPECT_NE(result.error().find("decoded data exceeds"), std::string::npos) << result.error();
        EXPECT_EQ(result.error().find(dir.path().string()), std::string::npos) << result.error();
      }
      EXPECT_GE(naming_the_page, 1);
      std::fprintf(stderr, "%s: resident before %llu MiB, after %llu MiB, peak %llu MiB\n", hostile.file.c_str(),
                   static_cast<unsigned long long>(before >> 20), static_cast<unsigned long long>(resident() >> 20),
                   static_cast<unsigned long long>(peak_resident() >> 20));
      EXPECT_LT(resident(), before + (std::uint64_t{50} << 20));
      std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    };
    EXPECT_EXIT(capped(), ::testing::ExitedWithCode(0), "") << hostile.file;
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
