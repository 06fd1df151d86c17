// A saddle-stitched booklet exported with the proof overview in front, for 10 and 40
// sheets, its pictures made by one and by four workers: the time, and the peak resident
// memory the export adds above what the process held before it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "export_fixture.hpp"
#include "folvane/export/run_export.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;

void BM_ExportBookletWithProofOverview(benchmark::State& state) {
  const auto sheets = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t pages = 4 * sheets;
  const auto workers = static_cast<std::uint32_t>(state.range(1));
  folvane::ExportRequest request;
  request.job = fb::booklet_job(fb::sample_input(fb::sample_path(pages), pages));
  request.prepend_signature_overview = true;
  request.workers = workers;
  request.output_path = std::filesystem::temp_directory_path() / "folv_export_proof_out.pdf";
  folvane::SilentProgress sink;
  double added_peak = 0;
  for (auto _ : state) {
    const fb::PeakAbove peak;
    auto outcome = folvane::run_export(sink, core::Ulid{0, 2}, request);
    if (!outcome) state.SkipWithError(outcome.error().message().c_str());
    added_peak = std::max(added_peak, peak.mib());
  }
  state.counters["peak_added_mib"] = added_peak;
  state.counters["output_mib"] = static_cast<double>(std::filesystem::file_size(request.output_path)) / (1 << 20);
  state.SetItemsProcessed(state.iterations() * 2 * sheets);
  std::filesystem::remove(request.output_path);
}
BENCHMARK(BM_ExportBookletWithProofOverview)
    ->ArgsProduct({{10, 40}, {1, 4}})
    ->ArgNames({"sheets", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
