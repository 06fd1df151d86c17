// Exporting a 1,000-page PDF through the whole export run: as 2 × 2 n-up and as a
// saddle-stitched booklet. The generated input stays in the temporary folder (its path
// is printed) so that other tools can be timed on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folvane/export/run_export.hpp"
#include "sample_pages.hpp"

namespace {

namespace core = folv::core;

using folv::bench::kPageH;
using folv::bench::kPages;
using folv::bench::kPageW;
using folv::bench::sample_path;

// Colours passed through, no bleed: the cost measured is planning, embedding and writing.
core::Job sample_job(core::ImpositionKind kind, core::Binding binding, std::optional<core::Duplex> duplex,
                     double sheet_w, double sheet_h) {
  core::Job job;
  job.name = "Benchmark";
  job.sheet.width_pt = sheet_w;
  job.sheet.height_pt = sheet_h;
  job.orientation = core::Orientation::Auto;
  job.imposition.kind = std::move(kind);
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.binding = std::move(binding);
  job.duplex = duplex;
  job.bleed.mode = core::BleedMode::PerSide;
  job.color.mode = core::ColorMode::PassThrough;
  job.color.flavour = core::PdfFlavour::Pdf17;
  core::Input input;
  input.id = core::Ulid{0, 1};
  input.stored_path = sample_path().string();
  input.filename = sample_path().filename().string();
  input.pages = kPages;
  input.page_size_pt = {kPageW, kPageH};
  job.inputs.push_back(std::move(input));
  return job;
}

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
  run(state, sample_job(core::imposition::NUp{2, 2}, core::binding::None{}, std::nullopt, 2 * kPageW, 2 * kPageH));
}
BENCHMARK(BM_ExportNup2x2)->Unit(benchmark::kMillisecond);

void BM_ExportSaddleStitchBooklet(benchmark::State& state) {
  run(state, sample_job(core::imposition::Booklet{}, core::binding::SaddleStitch{}, core::Duplex::LongEdge, 2 * kPageW,
                        kPageH));
}
BENCHMARK(BM_ExportSaddleStitchBooklet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
