// Exporting the 1,000-page RGB sample (one shared RGB image and one embedded font on every
// page) as a PDF/X-1a booklet with every colour converted to the generic CMYK profile, and,
// when Ghostscript is installed, its whole-file CMYK conversion of the same file: time and
// peak resident memory of each, one row each.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "export_fixture.hpp"
#include "folvane/export/embed_stage.hpp"
#include "folvane/export/run_export.hpp"

extern char** environ;

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

constexpr std::uint32_t kPages = 1000;

fs::path sample() { return fb::sample_path(kPages, fb::SampleColours::Rgb); }

void BM_ExportConvertedBooklet(benchmark::State& state) {
  folvane::ExportRequest request;
  request.job = fb::booklet_job(fb::sample_input(sample(), kPages));
  request.job.color.mode = core::ColorMode::Convert;
  request.job.color.output_profile = core::OutputProfile::GenericCmyk;
  request.job.color.flavour = core::PdfFlavour::PdfX1a;
  request.output_path = fs::temp_directory_path() / "folv_export_convert_out.pdf";
  folvane::SilentProgress sink;
  double peak = 0;
  for (auto _ : state) {
    // Every run converts: none takes its pages from an earlier run's cache.
    state.PauseTiming();
    folvane::ConvertedPageCache::global().clear();
    fb::reset_peak_memory();
    state.ResumeTiming();
    auto outcome = folvane::run_export(sink, core::Ulid{0, 2}, request);
    if (!outcome) state.SkipWithError(outcome.error().message().c_str());
    peak = std::max(peak, fb::status_mib("VmHWM"));
  }
  state.counters["peak_MiB"] = peak;
  state.SetItemsProcessed(state.iterations() * kPages);
  fs::remove(request.output_path);
}
BENCHMARK(BM_ExportConvertedBooklet)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ghostscript rewrites the same file with every colour converted to CMYK; its time is the
// child's wall time, its memory the child's peak resident set.
void BM_GhostscriptConvertsTheSameFile(benchmark::State& state) {
  const fs::path input = sample();
  const fs::path output = fs::temp_directory_path() / "folv_export_convert_gs.pdf";
  const std::string out_arg = "-sOutputFile=" + output.string();
  std::vector<std::string> args = {
      "gs",    "-q",          "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sColorConversionStrategy=CMYK",
      out_arg, input.string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  double peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (::posix_spawnp(&child, "gs", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("gs is not installed");
      break;
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("gs failed");
      break;
    }
    peak = std::max(peak, static_cast<double>(usage.ru_maxrss) / 1024);
  }
  state.counters["peak_MiB"] = peak;
  state.SetItemsProcessed(state.iterations() * kPages);
  fs::remove(output);
}
BENCHMARK(BM_GhostscriptConvertsTheSameFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
