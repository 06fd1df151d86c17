// Planning 400,000 and 4,000,000 placed cells: four inputs of a quarter of the cells
// each, 2 × 2 up on an A3 sheet whose orientation is chosen, every page's size recorded
// (one run of one size), so that each placed page looks its size up. One benchmark runs the planner chain alone, one the whole
// plan_compute command with its JSON reply. Each run prints its time and the peak
// resident memory while it ran, in all and per placed cell; the command's run prints
// its reply's size beside the floor of a reply that carries every cell: the cells'
// numbers alone, in binary. The data-merge case plans four cells a record, each with
// two texts, a counter and a QR code, over 10,000 to 1,000,000 records (40,000 to
// 4,000,000 cells), beside its floor measured in the same run: reading the records. Run
// one size a process (--benchmark_filter) for figures of memory that are its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "folv/core/job.hpp"
#include "folv/plan/planner.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/dispatch/make_app_state.hpp"
#include "folvane/export/plan_commands.hpp"
#include "folvane/export/plan_stage.hpp"
#include "process_memory.hpp"
#include "vdp_fixture.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;

constexpr std::uint32_t kInputs = 4;

// A placed cell's numbers: its cell index and page, then the transform (6), the bleed,
// the cell and trim rectangles and the effective bleed (4 each).
constexpr std::size_t kCellNumberBytes = 2 * sizeof(std::uint32_t) + 22 * sizeof(double);

core::Job cells_job(std::uint64_t cells) {
  core::Job job;
  job.id = core::Ulid{0, 7};
  job.sheet.width_pt = 1190.55;
  job.sheet.height_pt = 841.89;
  job.orientation = core::Orientation::Auto;
  job.imposition.kind = core::imposition::NUp{2, 2};
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  for (std::uint32_t k = 0; k < kInputs; ++k) {
    core::Input input;
    input.id = core::Ulid{1, k + 1};
    input.filename = "part" + std::to_string(k + 1) + ".pdf";
    input.pages = static_cast<std::uint32_t>(cells / kInputs);
    input.page_size_pt = {595.28, 419.53};
    input.page_size_detected = true;
    input.page_sizes_pt.append(input.page_size_pt, input.pages);
    job.inputs.push_back(std::move(input));
  }
  return job;
}

// Runs `body` once per iteration, printing its time and the peak memory above what the
// process held before it, in all and per placed cell.
template <class F>
void measured(benchmark::State& state, const char* what, std::uint64_t cells, F body) {
  double peak_mib = 0;
  for (auto _ : state) {
    const fb::PeakAbove peak;
    const auto start = std::chrono::steady_clock::now();
    if (auto failed = body(); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    peak_mib = peak.mib();
    std::fprintf(stderr, "%s, %llu cells: %.2f s, peak %.0f MiB (%.0f bytes per cell)\n", what,
                 static_cast<unsigned long long>(cells), took.count(), peak_mib,
                 peak_mib * (1 << 20) / static_cast<double>(cells));
  }
  state.counters["peak_MiB"] = peak_mib;
  state.counters["bytes_per_cell"] = peak_mib * (1 << 20) / static_cast<double>(cells);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells));
}

void BM_PlanCells(benchmark::State& state) {
  const core::Job job = cells_job(static_cast<std::uint64_t>(state.range(0)));
  measured(state, "planner chain", static_cast<std::uint64_t>(state.range(0)), [&] {
    auto plan = folv::plan::make_planner(job)->plan(job);
    return plan ? std::string() : plan.error().message();
  });
}

void BM_PlanComputeReply(benchmark::State& state) {
  auto app = folvane::make_app_state();
  if (!app) {
    state.SkipWithError(app.error().c_str());
    return;
  }
  const core::Job job = cells_job(static_cast<std::uint64_t>(state.range(0)));
  (*app)->jobs().put(job);
  std::size_t reply_bytes = 0;
  measured(state, "plan_compute reply", static_cast<std::uint64_t>(state.range(0)), [&] {
    auto reply = folvane::plan_compute(**app, job.id);
    if (!reply) return reply.error();
    reply_bytes = reply->size();
    return std::string();
  });
  const auto cells = static_cast<std::uint64_t>(state.range(0));
  const std::uint64_t floor_bytes = cells * kCellNumberBytes;
  std::fprintf(stderr, "plan_compute reply, %llu cells: %zu bytes (%.3f a cell); the cells' numbers alone: %llu bytes (%zu a cell)\n",
               static_cast<unsigned long long>(cells), reply_bytes, static_cast<double>(reply_bytes) / cells,
               static_cast<unsigned long long>(floor_bytes), kCellNumberBytes);
  state.counters["reply_MiB"] = static_cast<double>(reply_bytes) / (1 << 20);
  state.counters["floor_MiB"] = static_cast<double>(floor_bytes) / (1 << 20);
}

// The records read alone, what no plan of the merge can go below, then plan_compute on
// the merge. Logging is cut to warnings: a line for every barcode merged would be most
// of the output.
void BM_PlanComputeMerge(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  auto app = folvane::make_app_state();
  if (!app) {
    state.SkipWithError(app.error().c_str());
    return;
  }
  const auto records = static_cast<std::uint64_t>(state.range(0));
  const core::Job job = fb::vdp_cells_job(static_cast<std::int64_t>(records));
  (*app)->jobs().put(job);
  double floor_mib = 0;
  std::chrono::duration<double> floor_took{};
  {
    const fb::PeakAbove peak;
    const auto start = std::chrono::steady_clock::now();
    auto loaded = folvane::load_vdp_dataset(*job.vdp);
    floor_took = std::chrono::steady_clock::now() - start;
    floor_mib = peak.mib();
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      return;
    }
  }
  std::size_t reply_bytes = 0;
  measured(state, "plan_compute reply, data merge", 4 * records, [&] {
    auto reply = folvane::plan_compute(**app, job.id);
    if (!reply) return reply.error();
    reply_bytes = reply->size();
    return std::string();
  });
  std::fprintf(stderr,
               "data merge, %llu records (%llu cells): reply %zu bytes; the records read alone: %.2f s, "
               "peak %.0f MiB\n",
               static_cast<unsigned long long>(records), static_cast<unsigned long long>(4 * records), reply_bytes,
               floor_took.count(), floor_mib);
  state.counters["reply_KiB"] = static_cast<double>(reply_bytes) / 1024;
  state.counters["floor_peak_MiB"] = floor_mib;
}

BENCHMARK(BM_PlanCells)->Arg(400'000)->Arg(4'000'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PlanComputeReply)->Arg(400'000)->Arg(4'000'000)->Iterations(1)->Unit(benchmark::kSecond);
// Records, four cells each.
BENCHMARK(BM_PlanComputeMerge)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
