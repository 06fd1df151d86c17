// Exporting a one-sheet job merged over 1,000, 10,000 and 100,000 records of a CSV file,
// through the whole export run: per record one sheet with two texts and a counter, or a
// sheet of 2 x 2 tickets with the texts and a QR code each (10,000 records), its sheets
// merged and drawn on 1, 2, 4 or 8 threads. Prints the time, the output's size and the
// peak resident memory above the memory before the export, which should track the
// output's size and not the record count. The plan is
// measured apart in the plan command's form (every sheet made, marked and summed up, the
// first drawn, none held) beside the whole plan's (every sheet held and drawn).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "export_fixture.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/export/run_export.hpp"
#include "vdp_fixture.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

// The plan of `records` records in the form `plan` makes it.
template <class Plan>
void plan_vdp_records(benchmark::State& state, const char* form, Plan plan) {
  const std::int64_t records = state.range(0);
  const core::Job job = fb::vdp_cells_job(records);
  double above = 0;
  std::chrono::duration<double> took{};
  for (auto _ : state) {
    const fb::PeakAbove peak;
    const auto start = std::chrono::steady_clock::now();
    if (auto failed = plan(job); !failed.empty()) state.SkipWithError(failed.c_str());
    took = std::chrono::steady_clock::now() - start;
    above = peak.mib();
  }
  state.counters["peak_above_start_MiB"] = above;
  state.SetItemsProcessed(state.iterations() * records);
  std::fprintf(stderr, "%lld records planned (%s): %.3f s, peak %.1f MiB above the start\n",
               static_cast<long long>(records), form, took.count(), above);
}

// The plan command's form: every record merged and checked, the first sheet drawn.
void BM_PlanVdpRecords(benchmark::State& state) {
  plan_vdp_records(state, "plan command, summed up", [](const core::Job& job) {
    auto summary = folvane::summarize_plan(job);
    return summary ? std::string() : summary.error().message();
  });
}
BENCHMARK(BM_PlanVdpRecords)->Arg(500)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every sheet held and drawn.
void BM_PlanVdpRecordsDrawn(benchmark::State& state) {
  plan_vdp_records(state, "every sheet held and drawn", [](const core::Job& job) {
    auto planned = folvane::build_plan(job);
    return planned ? std::string() : planned.error().message();
  });
}
BENCHMARK(BM_PlanVdpRecordsDrawn)->Arg(500)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The export of `job` over state.range(0) records, its sheets made on `workers` threads.
void export_records(benchmark::State& state, const core::Job& job, std::uint32_t workers = 1) {
  const std::int64_t records = state.range(0);
  folvane::ExportRequest request;
  request.job = job;
  request.output_path = fs::temp_directory_path() / "folv_export_vdp_out.pdf";
  request.workers = workers;
  folvane::SilentProgress sink;
  double above = 0;
  double peak = 0;
  std::chrono::duration<double> took{};
  for (auto _ : state) {
    const fb::PeakAbove rise;
    const auto start = std::chrono::steady_clock::now();
    auto outcome = folvane::run_export(sink, core::Ulid{0, 3}, request);
    took = std::chrono::steady_clock::now() - start;
    if (!outcome) state.SkipWithError(outcome.error().message().c_str());
    above = rise.mib();
    peak = rise.start_mib() + above;
  }
  const double output = static_cast<double>(fs::file_size(request.output_path)) / (1024 * 1024);
  state.counters["output_MiB"] = output;
  state.counters["peak_above_start_MiB"] = above;
  state.counters["peak_per_output"] = above / output;
  state.SetItemsProcessed(state.iterations() * records);
  std::fprintf(stderr,
               "%lld records on %u threads: %.2f s, output %.1f MiB, peak %.1f MiB (%.1f MiB above the start)\n",
               static_cast<long long>(records), workers, took.count(), output, peak, above);
  fs::remove(request.output_path);
}

void BM_ExportVdpRecords(benchmark::State& state) { export_records(state, fb::vdp_job(state.range(0))); }
BENCHMARK(BM_ExportVdpRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The tickets' sheets merged and drawn on 1 to 8 threads.
void BM_ExportVdpTickets(benchmark::State& state) {
  export_records(state, fb::vdp_cells_job(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
}
BENCHMARK(BM_ExportVdpTickets)
    ->ArgsProduct({{10000}, {1, 2, 4, 8}})
    ->ArgNames({"records", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
