// Rendering the pages of the export sample at 150 dpi through the render gate, one
// image reused, beside pdftoppm rendering the same pages at the same resolution in
// the same run; the time per page of each and their ratio are printed at the end.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "export_fixture.hpp"
#include "folv/render/render_access.hpp"

namespace {

namespace fs = std::filesystem;
namespace fb = folv::bench;

constexpr std::uint32_t kPages = 40;
constexpr std::uint32_t kDpi = 150;

void BM_RenderPagesAt150Dpi(benchmark::State& state) {
  const fs::path path = fb::sample_path(kPages);
  folv::render::RgbaImage image;
  if (!folv::render::render_into_with_renderer(path, 1, kDpi, image)) {
    state.SkipWithError("the renderer is unavailable");
    return;
  }
  for (auto _ : state) {
    for (std::uint32_t page = 1; page <= kPages; ++page) {
      if (!folv::render::render_into_with_renderer(path, page, kDpi, image)) {
        state.SkipWithError("a page failed to render");
        return;
      }
      benchmark::DoNotOptimize(image.pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.counters["width_px"] = image.width;
  state.counters["height_px"] = image.height;
  // Pixels of the last page that are not white: the pages were drawn, not only cleared.
  std::size_t drawn = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    drawn += image.pixels[i] != 0xFF || image.pixels[i + 2] != 0xFF;
  state.counters["drawn_px"] = static_cast<double>(drawn);
}
BENCHMARK(BM_RenderPagesAt150Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

// pdftoppm writes raw PPM files into a scratch folder in memory where there is one: the
// encoding is a copy, so its time is that of rendering and of starting the process
// once for all pages.
void BM_PdftoppmPagesAt150Dpi(benchmark::State& state) {
  const fs::path path = fb::sample_path(kPages);
  const fs::path scratch = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (scratch / "folv-pdftoppm-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const fs::path folder = pattern;
  const std::string command = fmt::format("pdftoppm -r {} -f 1 -l {} '{}' '{}' 2>/dev/null", kDpi, kPages,
                                          path.string(), (folder / "page").string());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("pdftoppm failed or is not installed");
      break;
    }
  }
  fs::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_PdftoppmPagesAt150Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console table, then one line: the time per page of each run and their ratio.
class SideBySide : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      per_page_ms_[run.run_name.function_name] =
          run.GetAdjustedRealTime() / kPages * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ours = per_page_ms_.find("BM_RenderPagesAt150Dpi");
    auto theirs = per_page_ms_.find("BM_PdftoppmPagesAt150Dpi");
    if (ours == per_page_ms_.end() || theirs == per_page_ms_.end()) return;
    std::printf("%u dpi, per page: ours %.2f ms, pdftoppm %.2f ms, ours / pdftoppm %.2f\n", kDpi, ours->second,
                theirs->second, ours->second / theirs->second);
  }

 private:
  std::map<std::string, double> per_page_ms_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SideBySide reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
