// Exporting a manual whose 1,008 RGB pages share 36 content streams, each a page of text
// with RGB rectangles, as a booklet: plain PDF 1.7 and PDF/X-4 with corner crop marks, whose
// /DefaultRGB step reads what each content paints. The ratio of the two times is what the
// PDF/X-4 export costs over the plain one.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "export_fixture.hpp"
#include "folvane/export/run_export.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

constexpr std::uint32_t kPages = 1008;
constexpr std::uint32_t kContents = 36;

void BM_ExportManual(benchmark::State& state, bool pdfx4) {
  const fs::path input = fb::sample_path(kPages, fb::SampleColours::Rgb, kContents);
  folvane::ExportRequest request;
  request.job = fb::booklet_job(fb::sample_input(input, kPages));
  if (pdfx4) request.job = fb::pdfx4_with_crop_marks(std::move(request.job));
  request.output_path = fs::temp_directory_path() / "folv_export_manual.pdf";
  folvane::SilentProgress sink;
  for (auto _ : state) {
    auto outcome = folvane::run_export(sink, core::Ulid{0, 4}, request);
    if (!outcome) state.SkipWithError(outcome.error().message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK_CAPTURE(BM_ExportManual, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportManual, pdfx4_crop_marks, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
