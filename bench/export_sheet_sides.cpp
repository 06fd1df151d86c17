// Exporting 100,000 and 1,000,000 sheet sides through the whole export run: one letter
// page on each sheet, taken in turn from a 1,000-page sample that a page range lists
// over and over, with and without cut marks on every side, and perfect bound with its
// cover sheet in a file of its own (the body printed on both sides), and one page listed
// as often as there are sides. Each run prints its time
// and the peak resident memory of the process while it ran; the output of the last run
// stays in the temporary folder (its path is printed) for checking it with other tools.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

#include "export_fixture.hpp"
#include "folvane/export/run_export.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;

constexpr std::uint32_t kSamplePages = 1000;

enum class Variant { Plain, Marks, CoverFile, OnePage };

core::Job sides_job(std::uint32_t pages, Variant variant) {
  const std::uint32_t sample = variant == Variant::OnePage ? 1 : kSamplePages;
  core::Input input = fb::sample_input(fb::sample_path(sample), sample);
  std::string range;
  for (std::uint32_t listed = 0; listed < pages; listed += sample) {
    range += fmt::format("{}1-{}", range.empty() ? "" : ",", std::min(sample, pages - listed));
  }
  core::Job job = fb::sample_job(std::move(input), core::imposition::NUp{1, 1}, core::binding::None{}, std::nullopt,
                                 fb::kPageW + 72, fb::kPageH + 72);
  job.imposition.page_range = std::move(range);
  if (variant == Variant::Marks) {
    job.master_front.marks.cut.corner_marks =
        core::MarkStyle{14.17, 0.25, 7.09, core::mark_color::Registration{}, core::MarkLineStyle::LCorner};
  }
  if (variant == Variant::CoverFile) {
    job.binding = core::binding::PerfectBound{16};
    job.duplex = core::Duplex::LongEdge;
    job.cover.source = core::CoverSource::MainInput;
    job.cover.separate_output_pdf = true;
    job.cover.manual_spine_mm = 20;
    job.creep.paper_thickness_mm = 0.1;
  }
  return job;
}

void export_sides(benchmark::State& state, Variant variant) {
  const auto sides = static_cast<std::uint32_t>(state.range(0));
  folvane::ExportRequest request;
  // A perfect-bound sheet side shows two pages.
  request.job = sides_job(variant == Variant::CoverFile ? 2 * sides : sides, variant);
  request.output_path = std::filesystem::temp_directory_path() / "folv_export_sides_out.pdf";
  folvane::SilentProgress sink;
  for (auto _ : state) {
    fb::reset_peak_memory();
    const auto start = std::chrono::steady_clock::now();
    auto outcome = folvane::run_export(sink, core::Ulid{0, 2}, request);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!outcome) {
      state.SkipWithError(outcome.error().message().c_str());
      break;
    }
    constexpr std::array<const char*, 4> kNames = {"", " with marks", " with a cover file", " of one page"};
    std::fprintf(stderr, "%u sides%s: %.1f s, peak %.0f MiB, output %.0f MiB (%s)\n", sides,
                 kNames[static_cast<std::size_t>(variant)], took.count(), fb::status_mib("VmHWM"),
                 static_cast<double>(std::filesystem::file_size(request.output_path)) / (1 << 20),
                 request.output_path.c_str());
    if (outcome->cover_path) std::fprintf(stderr, "cover: %s\n", outcome->cover_path->c_str());
  }
  state.counters["peak_MiB"] = fb::status_mib("VmHWM");
  state.SetItemsProcessed(state.iterations() * sides);
}

void BM_ExportSheetSides(benchmark::State& state) { export_sides(state, Variant::Plain); }
void BM_ExportSheetSidesWithMarks(benchmark::State& state) { export_sides(state, Variant::Marks); }
void BM_ExportSheetSidesWithCoverFile(benchmark::State& state) { export_sides(state, Variant::CoverFile); }
void BM_ExportSheetSidesOfOnePage(benchmark::State& state) { export_sides(state, Variant::OnePage); }

BENCHMARK(BM_ExportSheetSides)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportSheetSidesWithMarks)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond);
// Two pages a side: 495,000 sides take nearly all of the 1,000,000 pages one input may have.
BENCHMARK(BM_ExportSheetSidesWithCoverFile)->Arg(100'000)->Arg(495'000)->Iterations(1)->Unit(benchmark::kSecond);
// One page on every side: a million references to it.
BENCHMARK(BM_ExportSheetSidesOfOnePage)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
