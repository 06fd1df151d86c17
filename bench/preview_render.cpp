// Sheet previews of a job of the 1,000-page sample (2 × 2 n-up, 250 sheets), through
// the command's own path: the first picture of a job state (plan, the PDF of the sheet,
// one render), a picture of a further sheet of the same state (the same, for that
// sheet), and a repeated picture (plan, a file check and a header read, no render), at 72
// and 150 dpi; the render alone, in this process beside the renderer's own. The first picture of a
// job of 100,000 pages prints its time and peak memory beside the floor measured in the
// same run: planning the job alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <chrono>
#include <cstdio>

#include "export_fixture.hpp"
#include "folv/plan/planner.hpp"
#include "folv/render/renderer_probe.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/new_job.hpp"
#include "folvane/dispatch/make_app_state.hpp"
#include "folvane/previews/sheet_preview.hpp"

namespace {

namespace core = folv::core;
namespace fs = std::filesystem;

constexpr std::uint32_t kPages = 1000;
constexpr std::uint32_t kSheets = kPages / 4;
constexpr std::uint32_t kLargePages = 100'000;

struct Setup {
  fs::path data = fs::temp_directory_path() / "folv_preview_bench";
  std::shared_ptr<folvane::AppState> state = *folvane::make_app_state();
  std::shared_ptr<folvane::PrinterProfilesState> profiles = std::make_shared<folvane::PrinterProfilesState>(data);
  core::Job job = folvane::new_job(core::Ulid::generate());

  explicit Setup(std::uint32_t pages) {
    fs::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    job.sheet.width_pt = 2 * folv::bench::kPageW;
    job.sheet.height_pt = 2 * folv::bench::kPageH;
    job.imposition.kind = core::imposition::NUp{2, 2};
    job.inputs.push_back(folv::bench::sample_input(folv::bench::sample_path(pages), pages));
    state->jobs().put(job);
  }
  ~Setup() { fs::remove_all(data); }

  // The reply of one request, waited for.
  folvane::CommandResult preview(std::uint32_t sheet, std::uint32_t dpi) {
    std::promise<folvane::CommandResult> done;
    auto reply = done.get_future();
    folvane::preview_render(state, profiles, folvane::Runtime::global(), job.id, sheet, "front", dpi,
                            [&](folvane::CommandResult result) { done.set_value(std::move(result)); });
    return reply.get();
  }

  // A new job state, so the next request builds a new preview PDF.
  void edit(std::int64_t n) {
    job.name = fmt::format("Benchmark {}", n);
    state->jobs().put(job);
  }
};

Setup& setup() {
  static Setup instance(kPages);
  return instance;
}

void check(benchmark::State& state, const folvane::CommandResult& result) {
  if (!result) state.SkipWithError(result.error().c_str());
}

void BM_PreviewFirstPicture(benchmark::State& state) {
  const auto dpi = static_cast<std::uint32_t>(state.range(0));
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup().edit(++n);
    state.ResumeTiming();
    check(state, setup().preview(1, dpi));
  }
}
BENCHMARK(BM_PreviewFirstPicture)->Arg(72)->Arg(150)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreviewFurtherSheet(benchmark::State& state) {
  const auto dpi = static_cast<std::uint32_t>(state.range(0));
  setup().edit(-static_cast<std::int64_t>(dpi));
  check(state, setup().preview(1, dpi));
  std::uint32_t sheet = 1;
  for (auto _ : state) {
    sheet = sheet % kSheets + 1;
    auto result = setup().preview(sheet, dpi);
    check(state, result);
    state.PauseTiming();
    if (result) fs::remove(core::parse_json(*result)->at("png_path").get<std::string>());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PreviewFurtherSheet)->Arg(72)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_PreviewRepeatedPicture(benchmark::State& state) {
  const auto dpi = static_cast<std::uint32_t>(state.range(0));
  check(state, setup().preview(2, dpi));
  for (auto _ : state) check(state, setup().preview(2, dpi));
}
BENCHMARK(BM_PreviewRepeatedPicture)->Arg(72)->Arg(150)->Unit(benchmark::kMicrosecond);

// The PDF of the first sheet's preview, built once.
const fs::path& preview_pdf() {
  static const fs::path pdf = [] {
    setup().edit(-1000);
    if (!setup().preview(1, 72)) return fs::path();
    for (const auto& entry : fs::directory_iterator(setup().data / "Folvane" / "previews")) {
      if (entry.path().extension() == ".pdf") return entry.path();
    }
    return fs::path();
  }();
  return pdf;
}

// The render of a preview alone, at 72 and 150 dpi: as it was made before, by PDFium in
// this process; and as it is made now, the decode budget charged first and the page
// drawn in the renderer's process. The pictures' pixels are the same.
void BM_PreviewRenderInProcess(benchmark::State& state) {
  static const folv::render::ProbeOutcome bound = folv::render::probe_pdfium(folv::render::current_executable());
  if (!bound.state.is_ready() || preview_pdf().empty()) return state.SkipWithError("no renderer or no preview");
  folv::render::Renderer& renderer = *bound.state.renderer();
  const auto dpi = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto image = renderer.render_page(preview_pdf(), 1, dpi);
    if (!image) state.SkipWithError(image.error().message().c_str());
  }
}
BENCHMARK(BM_PreviewRenderInProcess)->Arg(72)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_PreviewRenderThroughItsProcess(benchmark::State& state) {
  if (preview_pdf().empty()) return state.SkipWithError("no preview");
  const auto dpi = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto image = folvane::render_preview_task(preview_pdf(), 1, dpi, {.text = "sheet 1", .pdf_pages = {}});
    if (!image) state.SkipWithError(image.error().c_str());
  }
}
BENCHMARK(BM_PreviewRenderThroughItsProcess)->Arg(72)->Arg(150)->Unit(benchmark::kMillisecond);

// A new state of the 100,000-page job, its first sheet's front at 72 dpi; then the job
// planned alone.
void BM_PreviewLargeJob(benchmark::State& state) {
  static Setup large(kLargePages);
  std::int64_t n = 0;
  double took = 0, peak = 0;
  for (auto _ : state) {
    large.edit(++n);
    const folv::bench::PeakAbove rise;
    const auto start = std::chrono::steady_clock::now();
    check(state, large.preview(1, 72));
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = rise.mib();
  }
  const folv::bench::PeakAbove rise;
  const auto start = std::chrono::steady_clock::now();
  auto planned = folv::plan::make_planner(large.job)->plan(large.job);
  const double plan_took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!planned) state.SkipWithError(planned.error().message().c_str());
  const double plan_peak = rise.mib();
  state.counters["peak_MiB"] = peak;
  state.counters["floor_peak_MiB"] = plan_peak;
  std::fprintf(stderr, "preview of a %u-page job: %.2f s, peak %.0f MiB; planned alone: %.2f s, peak %.0f MiB\n",
               kLargePages, took, peak, plan_took, plan_peak);
}
BENCHMARK(BM_PreviewLargeJob)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
