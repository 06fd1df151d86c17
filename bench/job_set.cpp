// Editing the settings of a job whose one input has 1,000, 100,000 or 1,000,000 pages,
// through the command layer: the input is added as the window adds it (staged and
// inspected), the job stored, then its name and back changed by `job_set` fifty times.
// The pages are all letter, or letter and A4 in turns of fifty pages, or letter and A4 by
// turns. Each run prints the time the input took to add and the memory it holds then,
// the median and slowest edit, the reply's size and digest (the input's id and stored
// path are fixed, so that the digest compares across builds), the resident memory the
// edits left held (after the heap's free memory is returned) and their peak above the
// start, which should not grow with the edits. The inputs stay in the temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export_fixture.hpp"
#include "folv/core/digest.hpp"
#include "folvane/commands/job_patch.hpp"
#include "folvane/dispatch/make_app_state.hpp"
#include "folvane/inputs/ingest.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

constexpr int kEdits = 50;

// How the pages' sizes change: never, after every fifty pages, after every page.
enum Turns { kOneSize = 0, kTurnsOf50 = 1, kEveryPage = 2 };

constexpr std::string_view turns_name(int turns) {
  return turns == kOneSize ? "" : turns == kTurnsOf50 ? "_turns_of_50" : "_mixed";
}

// `pages` letter pages without content, in page-tree nodes of a hundred pages, written
// straight to the file; A4 pages take turns with them as `turns` says.
fs::path blank_pages(std::uint32_t pages, int turns) {
  const fs::path path = fs::temp_directory_path() / fmt::format("folv_job_set_{}{}.pdf", pages, turns_name(turns));
  if (fs::exists(path)) return path;
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets = {0};
  const auto object = [&](std::string_view body) {
    offsets.push_back(out.size());
    fmt::format_to(std::back_inserter(out), "{} 0 obj\n{}\nendobj\n", offsets.size() - 1, body);
  };
  const std::uint32_t nodes = (pages + 99) / 100;
  const std::uint32_t first_node = 3, first_page = first_node + nodes;
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::uint32_t node = 0; node < nodes; ++node) kids += fmt::format("{} 0 R ", first_node + node);
  object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  for (std::uint32_t node = 0; node < nodes; ++node) {
    const std::uint32_t begin = 100 * node, end = std::min(pages, begin + 100);
    kids.clear();
    for (std::uint32_t page = begin; page < end; ++page) kids += fmt::format("{} 0 R ", first_page + page);
    object(fmt::format("<< /Type /Pages /Parent 2 0 R /Kids [{}] /Count {} >>", kids, end - begin));
  }
  for (std::uint32_t page = 0; page < pages; ++page) {
    object(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {}] >>", first_node + page / 100,
                       (turns == kTurnsOf50 && page / 50 % 2 == 1) || (turns == kEveryPage && page % 2 == 1)
                           ? "595.28 841.89"
                           : "612 792"));
  }
  const std::size_t xref = out.size();
  fmt::format_to(std::back_inserter(out), "xref\n0 {}\n0000000000 65535 f \n", offsets.size());
  for (std::size_t number = 1; number < offsets.size(); ++number)
    fmt::format_to(std::back_inserter(out), "{:010} 00000 n \n", offsets[number]);
  fmt::format_to(std::back_inserter(out), "trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size(),
                 xref);
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
  return path;
}

void BM_JobSet(benchmark::State& state) {
  const auto pages = static_cast<std::uint32_t>(state.range(0));
  const int turns = static_cast<int>(state.range(1));
  const fs::path cache = fs::temp_directory_path() / fmt::format("folv_job_set_cache.{}", ::getpid());
  const fs::path file = blank_pages(pages, turns);
  const fb::PeakAbove adding;
  const auto add_start = std::chrono::steady_clock::now();
  auto input = folvane::stage_input(file, cache);
  const std::chrono::duration<double, std::milli> add_ms = std::chrono::steady_clock::now() - add_start;
  if (!input) {
    state.SkipWithError(input.error().message().c_str());
    return;
  }
  const double add_peak_mib = adding.mib();
  fb::release_free_memory();
  const double input_mib = fb::status_mib("VmRSS") - adding.start_mib();
  input->id = core::Ulid{0, 7};
  input->stored_path = "stored.pdf";
  auto app = folvane::make_app_state();
  if (!app) {
    state.SkipWithError(app.error().c_str());
    return;
  }
  core::Job job = fb::booklet_job(std::move(*input));
  job.id = core::Ulid{0, 9};
  (*app)->jobs().put(std::move(job));
  std::vector<double> took_ms;
  std::size_t reply_bytes = 0;
  std::string reply_digest;
  double held_mib = 0;
  double peak_mib = 0;
  for (auto _ : state) {
    took_ms.clear();
    const fb::PeakAbove peak;
    for (int edit = 0; edit < kEdits; ++edit) {
      const core::JobPatch patch{fmt::format(R"({{"name":"Edit {}","back_is_derived":{}}})", edit, edit % 2 == 0)};
      const auto start = std::chrono::steady_clock::now();
      auto reply = folvane::job_set(**app, core::Ulid{0, 9}, patch);
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      if (!reply) {
        state.SkipWithError(reply.error().c_str());
        break;
      }
      took_ms.push_back(elapsed.count());
      reply_bytes = reply->size();
      if (edit + 1 == kEdits) reply_digest = core::sha256_hex(*reply).substr(0, 16);
    }
    peak_mib = peak.mib();
    fb::release_free_memory();
    held_mib = fb::status_mib("VmRSS") - peak.start_mib();
  }
  fs::remove_all(cache);
  if (took_ms.empty()) return;
  std::ranges::sort(took_ms);
  const double median = took_ms[took_ms.size() / 2];
  state.counters["add_ms"] = add_ms.count();
  state.counters["input_held_MiB"] = input_mib;
  state.counters["median_ms"] = median;
  state.counters["slowest_ms"] = took_ms.back();
  state.counters["reply_KiB"] = static_cast<double>(reply_bytes) / 1024;
  state.counters["held_after_edits_MiB"] = held_mib;
  state.counters["peak_above_start_MiB"] = peak_mib;
  const char* sizes = turns == kOneSize     ? ""
                      : turns == kTurnsOf50 ? " of two sizes in turns of 50"
                                            : " of two sizes by turns";
  std::fprintf(stderr,
               "job_set, %u pages%s: added in %.0f ms (peak %.1f MiB, holds %+.1f MiB); median %.2f ms, slowest "
               "%.2f ms, reply %zu bytes (%s); %d edits held %+.1f MiB, peak %.1f MiB above the start\n",
               pages, sizes, add_ms.count(), add_peak_mib, input_mib, median, took_ms.back(), reply_bytes,
               reply_digest.c_str(), kEdits, held_mib, peak_mib);
}
BENCHMARK(BM_JobSet)
    ->ArgsProduct({{1000, 100'000, 1'000'000}, {kOneSize, kTurnsOf50, kEveryPage}})
    ->ArgNames({"pages", "turns"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
