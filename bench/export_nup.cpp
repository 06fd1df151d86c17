// Exporting a 1,000-page PDF through the whole export run: as 2 × 2 n-up and as a
// saddle-stitched booklet. The generated input stays in the temporary folder (its path
// is printed) so that other tools can be timed on the same file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

#include "export_fixture.hpp"
#include "folvane/export/run_export.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;

constexpr std::uint32_t kPages = 1000;

void run(benchmark::State& state, const core::Job& job) {
  folvane::ExportRequest request;
  request.job = job;
  request.output_path = std::filesystem::temp_directory_path() / "folv_export_bench_out.pdf";
  folvane::SilentProgress sink;
  for (auto _ : state) {
    auto outcome = folvane::run_export(sink, core::Ulid{0, 2}, request);
    if (!outcome) state.SkipWithError(outcome.error().message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  std::filesystem::remove(request.output_path);
}

void BM_ExportNup2x2(benchmark::State& state) {
  run(state, fb::sample_job(fb::sample_input(fb::sample_path(kPages), kPages), core::imposition::NUp{2, 2},
                            core::binding::None{}, std::nullopt, 2 * fb::kPageW, 2 * fb::kPageH));
}
BENCHMARK(BM_ExportNup2x2)->Unit(benchmark::kMillisecond);

void BM_ExportSaddleStitchBooklet(benchmark::State& state) {
  run(state, fb::booklet_job(fb::sample_input(fb::sample_path(kPages), kPages)));
}
BENCHMARK(BM_ExportSaddleStitchBooklet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
