// Exporting a one-sheet job merged over 1,000, 10,000 and 100,000 records of a CSV file,
// through the whole export run: per record one sheet with two texts and a counter. Prints
// the time, the output's size and the peak resident memory above the memory before the
// export, which should track the output's size and not the record count. The plan
// command's form of the plan, with every sheet and overlay held, is measured apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "export_fixture.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/export/run_export.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

// `records` rows of a name and a code, without a header.
fs::path sample_csv(std::int64_t records) {
  const fs::path path = fs::temp_directory_path() / fmt::format("folv_vdp_{}.csv", records);
  if (!fs::exists(path)) {
    std::string text;
    for (std::int64_t r = 0; r < records; ++r) text += fmt::format("Customer number {},C-{:06}\n", r, r);
    folv::pdf::testing::write_bytes(path, text);
  }
  return path;
}

core::field_binding::Overlay field(std::string name, double y) {
  core::field_binding::Overlay o;
  o.name = std::move(name);
  o.rect_pt = {36, y, 300, 14};
  o.font = {"Roboto", 11, 400, false, {0, 0, 0, 100}};
  o.align = {core::HorizontalAlign::Left, core::VerticalAlign::Bottom};
  return o;
}

core::Job vdp_job(std::int64_t records) {
  core::Job job = fb::sample_job(fb::sample_input(fb::sample_path(1), 1), core::imposition::NUp{1, 1},
                                 core::binding::None{}, std::nullopt, fb::kPageW, fb::kPageH);
  core::VdpConfig vdp;
  vdp.source = core::vdp_source::Csv{sample_csv(records).string(), U',', false};
  vdp.fields = {field("col0", 60), field("col1", 44), field("counter:serial", 28)};
  vdp.counters = {core::Counter{"serial", 1, 1, 6, "No. ", "", {}, false}};
  job.vdp = std::move(vdp);
  return job;
}

// The plan as the plan command holds it: the expanded sheets with their marks and the
// drawn overlays.
void BM_PlanVdpRecords(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  const core::Job job = vdp_job(records);
  double above = 0;
  for (auto _ : state) {
    const fb::PeakAbove peak;
    auto planned = folvane::build_plan(job);
    if (!planned) state.SkipWithError(planned.error().message().c_str());
    above = peak.mib();
  }
  state.counters["peak_above_start_MiB"] = above;
  state.SetItemsProcessed(state.iterations() * records);
  std::fprintf(stderr, "%lld records planned: peak %.1f MiB above the start\n", static_cast<long long>(records), above);
}
BENCHMARK(BM_PlanVdpRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportVdpRecords(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  const core::Job job = vdp_job(records);
  folvane::ExportRequest request;
  request.job = job;
  request.output_path = fs::temp_directory_path() / "folv_export_vdp_out.pdf";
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
  std::fprintf(stderr, "%lld records: %.2f s, output %.1f MiB, peak %.1f MiB (%.1f MiB above the start)\n",
               static_cast<long long>(records), took.count(), output, peak, above);
  fs::remove(request.output_path);
}
BENCHMARK(BM_ExportVdpRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
