// Exporting two RGB samples as PDF/X-1a booklets with every colour converted to the generic
// CMYK profile, and, when Ghostscript is installed, its whole-file CMYK conversion of the
// same files: time, peak resident memory and output size of each, one row each. The booklet sample has
// 1,000 pages sharing one small RGB image and one embedded font; the image sample has 10
// pages with 43 Mpx of photograph-like JPEGs.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "export_fixture.hpp"
#include "folvane/export/embed_stage.hpp"
#include "folvane/export/run_export.hpp"
#include "image_fixture.hpp"

extern char** environ;

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

constexpr std::uint32_t kPages = 1000;

struct Sample {
  std::string name;
  fs::path path;
  std::uint32_t pages = 0;
};

Sample booklet_sample() { return {"booklet", fb::sample_path(kPages, fb::SampleColours::Rgb), kPages}; }
Sample image_sample() { return {"images", fb::image_sample_path(), fb::kImagePages}; }

void BM_ExportConverted(benchmark::State& state, Sample (*make_sample)()) {
  const Sample sample = make_sample();
  folvane::ExportRequest request;
  request.job = fb::booklet_job(fb::sample_input(sample.path, sample.pages));
  request.job.color.mode = core::ColorMode::Convert;
  request.job.color.output_profile = core::OutputProfile::GenericCmyk;
  request.job.color.flavour = core::PdfFlavour::PdfX1a;
  // Kept in the temporary folder, so that it can be checked and compared.
  request.output_path = fs::temp_directory_path() / ("folv_export_convert_" + sample.name + ".pdf");
  folvane::SilentProgress sink;
  double peak = 0;
  double start = 0;
  for (auto _ : state) {
    // Every run converts: none takes its pages from an earlier run's cache.
    state.PauseTiming();
    folvane::ConvertedPageCache::global().clear();
    fb::reset_peak_memory();
    start = fb::status_mib("VmRSS");
    state.ResumeTiming();
    auto outcome = folvane::run_export(sink, core::Ulid{0, 2}, request);
    if (!outcome) state.SkipWithError(outcome.error().message().c_str());
    peak = std::max(peak, fb::status_mib("VmHWM"));
  }
  state.counters["peak_MiB"] = peak;
  // What the process held before the export: the peak less this is the export's own.
  state.counters["start_MiB"] = start;
  std::error_code error;
  state.counters["output_MB"] = static_cast<double>(fs::file_size(request.output_path, error)) / 1e6;
  state.SetItemsProcessed(state.iterations() * sample.pages);
}
BENCHMARK_CAPTURE(BM_ExportConverted, booklet, booklet_sample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportConverted, images, image_sample)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peak resident memory of a running process, 0 once it has ended.
double peak_mib_of(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// Ghostscript rewrites the same file with every colour converted to CMYK; its time is the
// child's wall time, its memory the child's peak resident set.
void BM_GhostscriptConverts(benchmark::State& state, Sample (*make_sample)()) {
  const Sample sample = make_sample();
  const fs::path input = sample.path;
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
    // The child's own peak, read from its /proc entry while it runs: its rusage peak would
    // count this process's memory, which it shared until it started gs.
    int status = 0;
    double child_peak = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      child_peak = std::max(child_peak, peak_mib_of(child));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("gs failed");
      break;
    }
    peak = std::max(peak, child_peak);
  }
  state.counters["peak_MiB"] = peak;
  std::error_code error;
  state.counters["output_MB"] = static_cast<double>(fs::file_size(output, error)) / 1e6;
  state.SetItemsProcessed(state.iterations() * sample.pages);
  fs::remove(output);
}
BENCHMARK_CAPTURE(BM_GhostscriptConverts, booklet, booklet_sample)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_GhostscriptConverts, images, image_sample)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
